#pragma once
// Lends the keyboard's unused keycodes to characters that no key produces. A keycode gets a new
// keysym only once its last press is old enough for every client to have read the map that
// produced it; otherwise a slow client would read the press through the newer map. Clients
// re-read the whole map on each change, so the delay also caps how fast the map changes: at
// 20 ms a busy client fell behind a long text of many distinct characters and typed wrong ones.
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune {

class SpareKeycodePool {
 public:
  static constexpr double kReuseDelay = 0.1;     // seconds between a press and a remap of its key
  static constexpr double kRestoreAfter = 0.25;  // seconds idle before a lent key is given back

  struct Pick {
    uint8_t keycode = 0;
    bool remap = false;      // the caller must map `keycode` to the keysym first
    double waitSeconds = 0;  // ... after waiting this long
  };

  explicit SpareKeycodePool(std::vector<uint8_t> spare = {});

  // Replaces the set of spare keycodes (after a foreign keymap change); keycodes that stay keep
  // what they are lent to.
  void reset(std::vector<uint8_t> spare);
  bool owns(uint8_t keycode) const;
  bool empty() const { return slots_.empty(); }

  // The keycode that types `keysym` at time `now`: one already lent to it, else the spare used
  // least recently (never one held down). None without a usable spare keycode.
  std::optional<Pick> pick(uint32_t keysym, double now);
  // Records a press or release of `keycode` at `now`.
  void pressed(uint8_t keycode, double now);
  void released(uint8_t keycode, double now);
  // The keycode lent to `keysym`, if any.
  std::optional<uint8_t> lentTo(uint32_t keysym) const;
  // The keysym `keycode` is lent to, if any.
  std::optional<uint32_t> keysymOf(uint8_t keycode) const;

  // When the oldest lent, released keycode becomes due for restoring; none if nothing is lent.
  std::optional<double> nextRestoreAt() const;
  // Forgets the loans idle at `now` (or all of them) and returns their keycodes to restore.
  std::vector<uint8_t> takeIdle(double now);
  std::vector<uint8_t> takeAll();

 private:
  struct Slot {
    uint8_t keycode = 0;
    uint32_t keysym = 0;  // 0: not lent
    double lastUse = -1e18;
    bool held = false;
  };
  Slot* find(uint8_t keycode);

  std::vector<Slot> slots_;
};

}  // namespace kestrune

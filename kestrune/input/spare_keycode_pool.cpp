/*
 * Keeps one slot per spare keycode, holding the keysym it is lent to (0 when not lent), the time
 * of its last press or release, and whether it is held. A caller uses pick() first, remapping and
 * waiting when told to, then reports pressed() and released(); idle loans come back through
 * takeIdle() once nextRestoreAt() is due, or all at once through takeAll().
 */
#include "kestrune/input/spare_keycode_pool.h"

#include <algorithm>

namespace kestrune {

SpareKeycodePool::SpareKeycodePool(std::vector<uint8_t> spare) { reset(std::move(spare)); }

void SpareKeycodePool::reset(std::vector<uint8_t> spare) {
  // Slot state of keycodes that stay is copied from the old slots before they are replaced;
  // keycodes missing from `spare` lose their loans.
  std::vector<Slot> next;
  next.reserve(spare.size());
  for (uint8_t keycode : spare) {
    Slot* old = find(keycode);
    next.push_back(old ? *old : Slot{keycode});
  }
  slots_ = std::move(next);
}

SpareKeycodePool::Slot* SpareKeycodePool::find(uint8_t keycode) {
  for (Slot& s : slots_) {
    if (s.keycode == keycode) return &s;
  }
  return nullptr;
}

bool SpareKeycodePool::owns(uint8_t keycode) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keycode == keycode; });
}

std::optional<SpareKeycodePool::Pick> SpareKeycodePool::pick(uint32_t keysym, double now) {
  Slot* best = nullptr;
  for (Slot& s : slots_) {
    // A slot already lent to `keysym` is returned with no remap, even while held.
    if (s.keysym == keysym) return Pick{s.keycode, false, 0};
    if (s.held) continue;
    if (!best || s.lastUse < best->lastUse) best = &s;
  }
  if (!best) return std::nullopt;
  // The slot is marked lent at once, so a second pick of the same keysym finds it. Example: last
  // used at 10.00 and picked at 10.04, the wait is 0.1 − 0.04 = 0.06 s; a never-used slot waits 0.
  best->keysym = keysym;
  double wait = std::max(0.0, best->lastUse + kReuseDelay - now);
  return Pick{best->keycode, true, wait};
}

void SpareKeycodePool::pressed(uint8_t keycode, double now) {
  if (Slot* s = find(keycode)) {
    s->held = true;
    s->lastUse = now;
  }
}

void SpareKeycodePool::released(uint8_t keycode, double now) {
  if (Slot* s = find(keycode)) {
    s->held = false;
    s->lastUse = now;
  }
}

std::optional<uint8_t> SpareKeycodePool::lentTo(uint32_t keysym) const {
  for (const Slot& s : slots_) {
    if (s.keysym == keysym && keysym != 0) return s.keycode;
  }
  return std::nullopt;
}

std::optional<uint32_t> SpareKeycodePool::keysymOf(uint8_t keycode) const {
  for (const Slot& s : slots_) {
    if (s.keycode == keycode && s.keysym != 0) return s.keysym;
  }
  return std::nullopt;
}

std::optional<double> SpareKeycodePool::nextRestoreAt() const {
  std::optional<double> due;
  for (const Slot& s : slots_) {
    // Unlent and held slots have nothing to restore. A slot released at 5.0 is due at 5.25.
    if (s.keysym == 0 || s.held) continue;
    double at = s.lastUse + kRestoreAfter;
    if (!due || at < *due) due = at;
  }
  return due;
}

std::vector<uint8_t> SpareKeycodePool::takeIdle(double now) {
  std::vector<uint8_t> out;
  for (Slot& s : slots_) {
    if (s.keysym != 0 && !s.held && s.lastUse + kRestoreAfter <= now) {
      s.keysym = 0;
      out.push_back(s.keycode);
    }
  }
  return out;
}

std::vector<uint8_t> SpareKeycodePool::takeAll() {
  std::vector<uint8_t> out;
  for (Slot& s : slots_) {
    if (s.keysym != 0) {
      s.keysym = 0;
      // Held is cleared too, so every returned slot can be picked again.
      s.held = false;
      out.push_back(s.keycode);
    }
  }
  return out;
}

}  // namespace kestrune

#pragma once
// A clock that moves only when the test says so: advance() fires the timers that fall due, in
// time order, each at its own due time, so a 90 s timeout runs in microseconds.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "tolvek/signaling/clock.h"

namespace testsupport {

class ManualClock final : public tolvek::Clock {
 public:
  TimePoint now() const override { return now_; }

  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, bool repeat,
                               std::function<void()> callback) override {
    auto entry = std::make_shared<Entry>(Entry{now_ + delay, delay, repeat, std::move(callback), true});
    entries_.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // Moves time forward by `step`; `afterEachFiring` runs after every timer callback (for
  // example to let sockets deliver what the callback sent).
  void advance(std::chrono::milliseconds step, const std::function<void()>& afterEachFiring = {}) {
    const TimePoint target = now_ + step;
    for (;;) {
      std::erase_if(entries_, [](const auto& e) { return !e->alive; });
      auto next = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a->due < b->due; });
      if (next == entries_.end() || (*next)->due > target) break;
      auto entry = *next;
      now_ = entry->due;
      if (entry->repeat) {
        entry->due += entry->period;
      } else {
        entry->alive = false;
      }
      entry->callback();
      if (afterEachFiring) afterEachFiring();
    }
    now_ = target;
  }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
  }

 private:
  struct Entry {
    TimePoint due;
    std::chrono::milliseconds period;
    bool repeat;
    std::function<void()> callback;
    bool alive;
  };
  struct Handle final : Timer {
    explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
    ~Handle() override { entry->alive = false; }
    std::shared_ptr<Entry> entry;
  };

  TimePoint start_{std::chrono::hours(1000)};
  TimePoint now_{start_};
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace testsupport

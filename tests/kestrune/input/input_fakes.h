#pragma once
// Fakes for unit tests of the input chain: a poster that records what it is asked to post, a
// clock whose sleeps only move its hands, and a clipboard whose owner the test plays.
#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/input/clipboard_source.h"
#include "kestrune/input/event_poster.h"
#include "kestrune/input/input_clock.h"

namespace inputtest {

// Awaiting futures and timers needs an application object.
inline void ensureQtApp() {
  static int argc = 1;
  static char name[] = "input-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)app;
}

struct Posted {
  enum Kind { move, button, scroll, key, text, desktop, flush } kind = flush;
  int x = 0, y = 0;                               // move
  std::optional<tolvek::MouseButton> mouseButton; // move: dragging; button: which
  bool down = false;                              // button, key
  int64_t clickState = 0;                         // button
  int32_t vertical = 0, horizontal = 0;           // scroll
  uint32_t keysym = 0;                            // key
  std::u32string characters;                      // text
  kestrune::DesktopMove desktopMove{};            // desktop
};

class FakeEventPoster : public kestrune::EventPoster {
 public:
  void movePointer(int x, int y, std::optional<tolvek::MouseButton> dragging) override {
    Posted p;
    p.kind = Posted::move;
    p.x = x;
    p.y = y;
    p.mouseButton = dragging;
    add(p);
  }
  void button(tolvek::MouseButton b, bool down, int64_t clickState) override {
    Posted p;
    p.kind = Posted::button;
    p.mouseButton = b;
    p.down = down;
    p.clickState = clickState;
    add(p);
  }
  void scrollLines(int32_t vertical, int32_t horizontal) override {
    Posted p;
    p.kind = Posted::scroll;
    p.vertical = vertical;
    p.horizontal = horizontal;
    add(p);
  }
  void key(uint32_t keysym, bool down) override {
    Posted p;
    p.kind = Posted::key;
    p.keysym = keysym;
    p.down = down;
    add(p);
  }
  void typeCharacters(std::u32string_view characters) override {
    Posted p;
    p.kind = Posted::text;
    p.characters = characters;
    add(p);
  }
  std::optional<std::string> switchDesktop(kestrune::DesktopMove move) override {
    Posted p;
    p.kind = Posted::desktop;
    p.desktopMove = move;
    add(p);
    return desktopFailure;
  }
  void flush() override { add(Posted{}); }

  // Everything but flushes, in order.
  std::vector<Posted> events() const {
    std::lock_guard lock(mutex_);
    std::vector<Posted> out;
    for (const Posted& p : posted_) {
      if (p.kind != Posted::flush) out.push_back(p);
    }
    return out;
  }
  std::vector<Posted> all() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    posted_.clear();
  }

  std::optional<std::string> desktopFailure;

 private:
  void add(const Posted& p) {
    std::lock_guard lock(mutex_);
    posted_.push_back(p);
  }
  mutable std::mutex mutex_;
  std::vector<Posted> posted_;
};

// Time stands still except when someone sleeps or the test advances it.
class FakeInputClock : public kestrune::InputClock {
 public:
  double wallSeconds() const override { return wall_.load(); }
  double uptimeSeconds() const override { return uptime_.load(); }
  void sleep(std::chrono::microseconds d) override { advance(std::chrono::duration<double>(d).count()); }
  QCoro::Task<> sleepAsync(std::chrono::milliseconds d) override {
    advance(std::chrono::duration<double>(d).count());
    if (onSleep) onSleep();
    co_return;
  }
  void advance(double seconds) {
    wall_.store(wall_.load() + seconds);
    uptime_.store(uptime_.load() + seconds);
  }

  std::function<void()> onSleep;  // runs after each asynchronous sleep

 private:
  std::atomic<double> wall_{1'700'000'000.0};
  std::atomic<double> uptime_{1'000.0};
};

class FakeClipboardSource : public kestrune::ClipboardSource {
 public:
  uint64_t changeCount() const override { return changes.load(); }
  QCoro::Task<std::string> readText() override {
    std::string copy;
    {
      std::lock_guard lock(mutex);
      copy = text;
    }
    co_return copy;
  }
  void set(std::string newText) {
    {
      std::lock_guard lock(mutex);
      text = std::move(newText);
    }
    changes.fetch_add(1);
  }

  std::atomic<uint64_t> changes{0};
  std::mutex mutex;
  std::string text;
};

}  // namespace inputtest

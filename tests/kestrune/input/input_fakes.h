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

#include "kestrune/input/clipboard_bridge.h"
#include "kestrune/input/clipboard_source.h"
#include "kestrune/input/event_poster.h"
#include "kestrune/input/input_clock.h"
#include "kestrune/input/input_injector.h"
#include "support/core_application.h"

namespace inputtest {

// Awaiting futures and timers needs an application object.
inline void ensureQtApp() { testsupport::ensureCoreApplication("input-tests"); }

struct Posted {
  enum Kind { move, button, scroll, key, text, desktop, flush } kind = flush;
  int x = 0, y = 0;                                  // move
  std::optional<tolvek::MouseButton> mouseButton{};  // move: dragging; button: which
  bool down = false;                                 // button, key
  int64_t clickState = 0;                            // button
  int32_t vertical = 0, horizontal = 0;              // scroll
  uint32_t keysym = 0;                               // key
  std::u32string characters{};                       // text
  kestrune::DesktopMove desktopMove{};               // desktop
};

class FakeEventPoster : public kestrune::EventPoster {
 public:
  void movePointer(int x, int y, std::optional<tolvek::MouseButton> dragging) override {
    add({.kind = Posted::move, .x = x, .y = y, .mouseButton = dragging});
  }
  void button(tolvek::MouseButton b, bool down, int64_t clickState) override {
    add({.kind = Posted::button, .mouseButton = b, .down = down, .clickState = clickState});
  }
  void scrollLines(int32_t vertical, int32_t horizontal) override {
    add({.kind = Posted::scroll, .vertical = vertical, .horizontal = horizontal});
  }
  void key(uint32_t keysym, bool down) override {
    add({.kind = Posted::key, .down = down, .keysym = keysym});
  }
  void typeCharacters(std::u32string_view characters) override {
    add({.kind = Posted::text, .characters = std::u32string(characters)});
  }
  std::optional<std::string> switchDesktop(kestrune::DesktopMove move) override {
    add({.kind = Posted::desktop, .desktopMove = move});
    return desktopFailure;
  }
  void flush() override { add(Posted{}); }
  kestrune::CopyShortcut copyShortcut() override { return focusedCopyShortcut; }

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
  kestrune::CopyShortcut focusedCopyShortcut = kestrune::CopyShortcut::controlC;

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
  QCoro::Task<std::string> readSelection() override {
    std::string copy;
    {
      std::lock_guard lock(mutex);
      copy = selected;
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
  std::string selected;  // what the user has selected (X: PRIMARY)
};

// The whole input chain on fakes: an injector posting to a recorder, a bridge reading a fake
// clipboard, all on a pretend clock.
struct FakeInputChain {
  FakeInputChain() {
    ensureQtApp();
    auto p = std::make_unique<FakeEventPoster>();
    poster = p.get();
    auto s = std::make_unique<FakeClipboardSource>();
    source = s.get();
    injector = std::make_shared<kestrune::InputInjector>(std::move(p), clock);
    bridge = std::make_shared<kestrune::ClipboardBridge>(injector, std::move(s), clock);
  }

  FakeInputClock clock;
  FakeEventPoster* poster = nullptr;
  FakeClipboardSource* source = nullptr;
  std::shared_ptr<kestrune::InputInjector> injector;
  std::shared_ptr<kestrune::ClipboardBridge> bridge;
};

}  // namespace inputtest

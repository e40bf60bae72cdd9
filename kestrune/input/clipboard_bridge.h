#pragma once
// Answers a viewer's copy request with the text the user has selected. Where the system keeps
// the selection apart (X: PRIMARY) it is read directly; otherwise the copy shortcut goes to the
// focused application, and the clipboard text is read once it changed (or at a deadline).
#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kestrune/input/input_clock.h"

class QLoggingCategory;

namespace kestrune {

class ClipboardSource;
class InputInjector;

class ClipboardBridge {
 public:
  static constexpr std::chrono::milliseconds kPollPeriod{30};
  static constexpr double kMinimumWait = 0.15;  // seconds after the shortcut
  static constexpr double kMaximumWait = 0.5;

  ClipboardBridge(std::shared_ptr<InputInjector> injector, std::unique_ptr<ClipboardSource> source,
                  InputClock& clock = InputClock::system());
  ~ClipboardBridge();

  // Empty text when the clipboard holds none; nothing when the request was dropped from the
  // input queue (the viewer `origin` left first). Needs a Qt event loop on the calling thread;
  // concurrent requests are not serialised.
  QCoro::Task<std::optional<std::string>> handleCopyRequest(uint64_t origin = 0);

 private:
  const QLoggingCategory& log_;
  std::shared_ptr<InputInjector> injector_;
  std::shared_ptr<ClipboardSource> source_;  // shared with a queued copy job
  InputClock& clock_;
};

}  // namespace kestrune

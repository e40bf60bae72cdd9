/*
 * Decodes one input message, after a size check, and routes it by kind. Display switches, pasted
 * text and copy requests are handled here. Every other message becomes a job that acts on the
 * display current at routing time. That job goes through the injector's queue with a tag telling
 * the queue how the job affects held buttons, and handle() completes once the job has run or been
 * dropped.
 */
#include "kestrune/input/input_router.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kestrune/input/clipboard_bridge.h"
#include "kestrune/input/input_injector.h"
#include "tolvek/log/tvk_log.h"
#include "tolvek/protocol/input_message.h"

namespace kestrune {

namespace in = tolvek::input;

namespace {
// What the queue needs to know to shed load without leaving a button down.
InputJobTag jobTag(const tolvek::InputMessage& message, uint64_t origin) {
  using Kind = InputJobTag::Kind;
  // Moves are tagged so the queue can shed them first, and presses and releases carry their button
  // so held buttons can be tracked: a MouseDown with the right button gives {origin, buttonPress,
  // right}.
  if (std::holds_alternative<in::MouseMove>(message)) return {origin, Kind::pointerMove};
  if (auto* m = std::get_if<in::MouseDown>(&message)) return {origin, Kind::buttonPress, m->button};
  if (auto* m = std::get_if<in::MouseUp>(&message)) return {origin, Kind::buttonRelease, m->button};
  return {origin, Kind::other};
}
}  // namespace

InputRouter::InputRouter(std::shared_ptr<InputInjector> injector, std::shared_ptr<ClipboardBridge> clipboard)
    : log_(tolvek::TVKLog::logger("input-router")),
      injector_(std::move(injector)),
      clipboard_(std::move(clipboard)) {}

InputRouter::~InputRouter() = default;

QCoro::Task<> InputRouter::handle(QByteArray data, InputContext context) {
  // Checked before decoding. A 65537-byte message is logged and dropped, and the caller's await
  // completes at once.
  if (data.size() > kMaxMessageBytes) {
    qCCritical(log_, "input msg too large (%ld bytes), dropped", static_cast<long>(data.size()));
    co_return;
  }
  // `data` is taken by value, so the bytes this view points at live in the coroutine frame for the
  // whole decode.
  auto decoded =
      tolvek::decodeInputMessage(std::string_view(data.constData(), static_cast<size_t>(data.size())));
  if (!decoded) {
    qCCritical(log_, "bad input msg (%ld bytes)", static_cast<long>(data.size()));
    co_return;
  }
  tolvek::InputMessage message = std::move(*decoded);

  // A display switch does not need a current display, so it is handled before that check; without
  // a switchDisplay hook it is ignored.
  if (auto* m = std::get_if<in::SetDisplay>(&message)) {
    if (context.switchDisplay) co_await context.switchDisplay(m->id);
    co_return;
  }
  // Tagged with the origin only, so its kind is `other`; the stop token reaches typeText, so
  // dropping this viewer stops the typing.
  if (auto* m = std::get_if<in::PasteText>(&message)) {
    // Built outside the co_await expression: GCC 12 mishandles its non-trivial temporaries.
    QCoro::Task<bool> typed =
        injector_->perform([injector = injector_.get(), text = std::move(m->text)](
                               std::stop_token stop) { injector->typeText(text, std::move(stop)); },
                           {context.origin});
    // The run/dropped result is ignored: handle() completes either way.
    co_await std::move(typed);
    co_return;
  }
  if (std::holds_alternative<in::CopyRequest>(message)) {
    // The answer goes only to the asking viewer; when there is no text or no reply hook, nothing
    // is sent.
    std::optional<std::string> text = co_await clipboard_->handleCopyRequest(context.origin);
    // Dropped: its viewer has left, and the answer is nobody else's.
    if (text && context.sendHostMessage) context.sendHostMessage(tolvek::host::Clipboard{std::move(*text)});
    co_return;
  }

  // Checked only here because the three messages above do not act on the display.
  if (!context.currentDisplay) {
    qCDebug(log_, "input dropped (no display)");
    co_return;
  }
  // Everything left acts on the current display; the job owns copies of what it needs. Jobs run
  // or are dropped before the injector that queues them is gone, so a plain pointer is enough.
  const InputJobTag tag = jobTag(message, context.origin);
  // The tag is computed above, before `message` is moved into this lambda. The display is captured
  // by value, so a queued event lands on the display that was current at routing time.
  auto action = [injector = injector_.get(), display = *context.currentDisplay,
                 message = std::move(message)](std::stop_token stop) {
    // Only Text uses the stop token; any alternative missing from this chain does nothing.
    std::visit(
        [&](const auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, in::MouseMove>) {
            injector->mouseMove(m.x, m.y, display);
          } else if constexpr (std::is_same_v<T, in::MouseClick>) {
            injector->mouseClick(m.x, m.y, m.button, display);
          } else if constexpr (std::is_same_v<T, in::MouseDown>) {
            injector->mouseDown(m.x, m.y, m.button, display);
          } else if constexpr (std::is_same_v<T, in::MouseUp>) {
            injector->mouseUp(m.x, m.y, m.button, display);
          } else if constexpr (std::is_same_v<T, in::Text>) {
            injector->typeText(m.text, stop);
          } else if constexpr (std::is_same_v<T, in::Key>) {
            injector->pressKey(m.key);
          } else if constexpr (std::is_same_v<T, in::Scroll>) {
            injector->scroll(m.dx, m.dy);
          }
        },
        message);
  };
  QCoro::Task<bool> done = injector_->perform(std::move(action), tag);
  co_await std::move(done);
}

// Forwarded to the injector, which owns the queue holding this origin's jobs.
void InputRouter::dropInputFrom(uint64_t origin) { injector_->dropInputFrom(origin); }

}  // namespace kestrune

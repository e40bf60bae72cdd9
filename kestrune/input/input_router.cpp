#include "kestrune/input/input_router.h"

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

InputRouter::InputRouter(std::shared_ptr<InputInjector> injector, std::shared_ptr<ClipboardBridge> clipboard)
    : log_(tolvek::TVKLog::logger("input-router")),
      injector_(std::move(injector)),
      clipboard_(std::move(clipboard)) {}

InputRouter::~InputRouter() = default;

QCoro::Task<> InputRouter::handle(QByteArray data, InputContext context) {
  if (data.size() > kMaxMessageBytes) {
    qCCritical(log_, "input msg too large (%ld bytes), dropped", static_cast<long>(data.size()));
    co_return;
  }
  auto decoded =
      tolvek::decodeInputMessage(std::string_view(data.constData(), static_cast<size_t>(data.size())));
  if (!decoded) {
    qCCritical(log_, "bad input msg (%ld bytes)", static_cast<long>(data.size()));
    co_return;
  }
  tolvek::InputMessage message = std::move(*decoded);

  if (auto* m = std::get_if<in::SetDisplay>(&message)) {
    if (context.switchDisplay) co_await context.switchDisplay(m->id);
    co_return;
  }
  if (auto* m = std::get_if<in::PasteText>(&message)) {
    // Built outside the co_await expression: GCC 12 mishandles its non-trivial temporaries.
    QCoro::Task<> typed = injector_->perform(
        [injector = injector_.get(), text = std::move(m->text)] { injector->typeText(text); });
    co_await std::move(typed);
    co_return;
  }
  if (std::holds_alternative<in::CopyRequest>(message)) {
    std::string text = co_await clipboard_->handleCopyRequest();
    if (context.sendHostMessage) context.sendHostMessage(tolvek::host::Clipboard{std::move(text)});
    co_return;
  }

  if (!context.currentDisplay) {
    qCDebug(log_, "input dropped (no display)");
    co_return;
  }
  // Everything left acts on the current display; the job owns copies of what it needs. Jobs run
  // or are dropped before the injector that queues them is gone, so a plain pointer is enough.
  auto action = [injector = injector_.get(), display = *context.currentDisplay,
                 message = std::move(message)] {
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
            injector->typeText(m.text);
          } else if constexpr (std::is_same_v<T, in::Key>) {
            injector->pressKey(m.key);
          } else if constexpr (std::is_same_v<T, in::Scroll>) {
            injector->scroll(m.dx, m.dy);
          }
        },
        message);
  };
  QCoro::Task<> done = injector_->perform(std::move(action));
  co_await std::move(done);
}

}  // namespace kestrune

/*
 * Builds the input chain from an X11 event poster and an X11 clipboard source. Each one is
 * replaced by a do-nothing implementation when its connection fails, and both feed one
 * InputInjector that the ClipboardBridge and the InputRouter share.
 */
#include "kestrune/app/environment/x11_input_chain.h"

#include "kestrune/input/clipboard_bridge.h"
#include "kestrune/input/clipboard_source_x11.h"
#include "kestrune/input/event_poster_x11.h"
#include "kestrune/input/input_injector.h"
#include "kestrune/input/input_router.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

// Drops every pointer, key and text event. Only switchDesktop reports a reason, so a desktop move
// fails visibly instead of silently.
class DroppingPoster final : public EventPoster {
 public:
  void movePointer(int, int, std::optional<tolvek::MouseButton>) override {}
  void button(tolvek::MouseButton, bool, int64_t) override {}
  void scrollLines(int32_t, int32_t) override {}
  void key(uint32_t, bool) override {}
  void typeCharacters(std::u32string_view) override {}
  std::optional<std::string> switchDesktop(DesktopMove) override { return "no X server for input"; }
  CopyShortcut copyShortcut() override { return CopyShortcut::none; }
  void flush() override {}
};

// A clipboard that never changes: changeCount stays 0 and both reads return empty text.
class EmptyClipboard final : public ClipboardSource {
 public:
  uint64_t changeCount() const override { return 0; }
  QCoro::Task<std::string> readText() override { co_return std::string(); }
  QCoro::Task<std::string> readSelection() override { co_return std::string(); }
};

}  // namespace

std::shared_ptr<InputRouting> makeX11InputChain() {
  const QLoggingCategory& log = tolvek::TVKLog::logger("input");
  std::unique_ptr<EventPoster> poster;
  // On success connect yields the poster, and otherwise an error string, which is logged.
  if (auto connected = EventPosterX11::connect({})) {
    poster = std::move(*connected);
  } else {
    qCWarning(log, "no input injection (%s); viewer input is dropped", connected.error().c_str());
    poster = std::make_unique<DroppingPoster>();
  }
  std::unique_ptr<ClipboardSource> source;
  if (auto connected = ClipboardSourceX11::connect({})) {
    source = std::move(*connected);
  } else {
    qCWarning(tolvek::TVKLog::logger("clipboard"), "no clipboard access (%s); copy requests get empty text",
              connected.error().c_str());
    source = std::make_unique<EmptyClipboard>();
  }
  auto injector = std::make_shared<InputInjector>(std::move(poster));
  // The bridge holds the same injector the router gets, so both act through one poster.
  auto clipboard = std::make_shared<ClipboardBridge>(injector, std::move(source));
  return std::make_shared<InputRouter>(injector, clipboard);
}

}  // namespace kestrune

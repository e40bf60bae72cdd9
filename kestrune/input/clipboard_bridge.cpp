#include "kestrune/input/clipboard_bridge.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "kestrune/input/clipboard_source.h"
#include "kestrune/input/input_injector.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {
// User-perceived characters, as the viewer would count them.
long graphemeCount(const std::string& utf8) {
  QString text = QString::fromStdString(utf8);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  long count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}
}  // namespace

ClipboardBridge::ClipboardBridge(std::shared_ptr<InputInjector> injector,
                                 std::unique_ptr<ClipboardSource> source, InputClock& clock)
    : log_(tolvek::TVKLog::logger("clipboard")),
      injector_(std::move(injector)),
      source_(std::move(source)),
      clock_(clock) {}

ClipboardBridge::~ClipboardBridge() = default;

QCoro::Task<std::optional<std::string>> ClipboardBridge::handleCopyRequest(uint64_t origin) {
  // Both steps go through the injector's queue so they follow input that arrived earlier (a
  // drag that selects text, say).
  // (Each task is held in a variable first: GCC 12 mishandles temporaries in a co_await.)
  QCoro::Task<bool> earlierInput = injector_->perform([](const std::stop_token&) {}, {origin});
  if (!co_await std::move(earlierInput)) co_return std::nullopt;

  // What the user has selected is readable as it stands; no key is sent, so a terminal is never
  // sent an interrupt and the clipboard keeps what the user put there.
  std::string selected = co_await source_->readSelection();
  if (!selected.empty()) {
    qCInfo(log_, "copy-request → %ld chars", graphemeCount(selected));
    co_return std::optional<std::string>(std::move(selected));
  }

  auto before = std::make_shared<uint64_t>(0);
  QCoro::Task<bool> copied = injector_->perform(
      [before, injector = injector_.get(), source = source_](const std::stop_token&) {
        *before = source->changeCount();
        injector->pressKey("Copy");
      },
      {origin});
  const bool ran = co_await std::move(copied);
  if (!ran) co_return std::nullopt;

  double start = clock_.wallSeconds();
  double deadline = start + kMaximumWait;
  double earliest = start + kMinimumWait;
  while (clock_.wallSeconds() < deadline) {
    co_await clock_.sleepAsync(kPollPeriod);
    if (source_->changeCount() != *before && clock_.wallSeconds() >= earliest) break;
  }

  std::string text = co_await source_->readText();
  qCInfo(log_, "copy-request → %ld chars", graphemeCount(text));
  co_return std::optional<std::string>(std::move(text));
}

}  // namespace kestrune

#pragma once
// The X CLIPBOARD selection: XFixes owner-change notifications count as changes, and the text is
// fetched as UTF8_STRING from the owner (incremental transfers included) on a thread of its own.
// PRIMARY, what the user has selected, is read the same way. Owners are other programs, so a
// transfer is bounded in size and in time.
#include <cstddef>
#include <memory>
#include <string>

#include "kestrune/input/clipboard_source.h"
#include "tolvek/protocol/result.h"

namespace kestrune {

class ClipboardSourceX11 final : public ClipboardSource {
 public:
  // Connects to `display` (empty: $DISPLAY). Fails when the server cannot be reached or has no
  // XFIXES extension.
  static tolvek::Result<std::unique_ptr<ClipboardSourceX11>> connect(const std::string& display);
  ~ClipboardSourceX11() override;
  ClipboardSourceX11(const ClipboardSourceX11&) = delete;
  ClipboardSourceX11& operator=(const ClipboardSourceX11&) = delete;

  static constexpr size_t kMaxTextBytes = 4 * 1024 * 1024;

  uint64_t changeCount() const override;
  // Give up with empty text when the owner answers nothing for a second, when the transfer
  // lasts over five seconds in all, or when the text exceeds kMaxTextBytes.
  QCoro::Task<std::string> readText() override;
  QCoro::Task<std::string> readSelection() override;

 private:
  QCoro::Task<std::string> readSelectionText(uint32_t selection);

  struct Impl;
  explicit ClipboardSourceX11(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune

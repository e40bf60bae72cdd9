#pragma once
// The system clipboard as the copy exchange needs it: a counter that moves whenever the
// clipboard gets a new owner, and its current text.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <string>

namespace kestrune {

class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  // Grows by at least one whenever the clipboard's content may have changed. Thread-safe.
  virtual uint64_t changeCount() const = 0;
  // The clipboard's text as UTF-8; empty when it holds no text (or nobody owns it).
  virtual QCoro::Task<std::string> readText() = 0;
  // The text the user has selected right now, where the system keeps that apart from the
  // clipboard (X: PRIMARY); empty when nothing is selected.
  virtual QCoro::Task<std::string> readSelection() = 0;
};

}  // namespace kestrune

#pragma once
// Outcome of an environment operation that yields nothing but can fail; the failure text is the
// description the session writes into its log lines.
#include <variant>

#include "tolvek/protocol/result.h"

namespace kestrune {

using VoidResult = tolvek::Result<std::monostate>;

inline VoidResult succeeded() { return std::monostate{}; }

}  // namespace kestrune

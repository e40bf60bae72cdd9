#pragma once
// Failure messages name the language by its code.
#include <ostream>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

inline void PrintTo(AppLanguage language, std::ostream* os) { *os << language.rawValue().toStdString(); }

}  // namespace kestrune

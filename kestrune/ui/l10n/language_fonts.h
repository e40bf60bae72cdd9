#pragma once
// Font families for interface text in a language, best first, for QFont::setFamilies. Han
// characters are drawn differently in Simplified Chinese, Traditional Chinese, Japanese and
// Korean; naming the language's own CJK face first keeps fontconfig from borrowing another
// language's glyph shapes. The first family also carries the Latin text of that interface.
#include <QStringList>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class LanguageFonts {
 public:
  LanguageFonts() = delete;

  // Empty for languages without Han or Hangul text: keep the platform's interface font. Text that
  // shows another language's own name (the language menu) should use that language's families.
  static QStringList families(AppLanguage language);
};

}  // namespace kestrune

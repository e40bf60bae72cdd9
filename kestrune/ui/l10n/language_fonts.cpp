#include "kestrune/ui/l10n/language_fonts.h"

namespace kestrune {

QStringList LanguageFonts::families(AppLanguage language) {
  // The Noto Sans CJK faces of fonts-noto-cjk; each covers the others' characters in its own style.
  switch (language) {
    case AppLanguage::ja:
      return {QStringLiteral("Noto Sans CJK JP")};
    case AppLanguage::ko:
      return {QStringLiteral("Noto Sans CJK KR")};
    case AppLanguage::zhHans:
      return {QStringLiteral("Noto Sans CJK SC")};
    case AppLanguage::zhHant:
      return {QStringLiteral("Noto Sans CJK TC")};
    default:
      return {};
  }
}

}  // namespace kestrune

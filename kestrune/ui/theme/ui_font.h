#pragma once
// Fonts for interface text: the platform's interface face (or the language's own CJK face, see
// LanguageFonts) at a size in logical pixels, so sizes match the layout at any scale factor.
#include <QFont>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class UiFont {
 public:
  UiFont() = delete;

  static QFont make(AppLanguage language, int pixelSize, QFont::Weight weight = QFont::Normal);
  // Fixed-pitch text (session id).
  static QFont monospace(int pixelSize);
};

}  // namespace kestrune

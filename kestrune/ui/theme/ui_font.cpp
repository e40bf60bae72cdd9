/*
 * Builds interface fonts from the application's default font, with the language's preferred
 * families put in front, and fixed-pitch fonts from the system's fixed font, both sized in pixels.
 */
#include "kestrune/ui/theme/ui_font.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "kestrune/ui/l10n/language_fonts.h"

namespace kestrune {

QFont UiFont::make(AppLanguage language, int pixelSize, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  const QStringList preferred = LanguageFonts::families(language);
  // The application's own family stays last so glyphs the preferred families lack can still come
  // from it; with no preferred families the default family is left untouched.
  if (!preferred.isEmpty()) font.setFamilies(preferred + QStringList{QGuiApplication::font().family()});
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont UiFont::monospace(int pixelSize) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace kestrune

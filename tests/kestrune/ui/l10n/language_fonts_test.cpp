/*
 * Checks LanguageFonts::families. Each CJK language must list its own Noto Sans CJK family first,
 * that family must be installed, and a QFont given the list must resolve to it. Every other
 * language gets an empty list and so keeps the platform's default font.
 */
#include "kestrune/ui/l10n/language_fonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

using kestrune::AppLanguage;
using kestrune::LanguageFonts;

namespace {

// QFontDatabase and QFontInfo need a QGuiApplication; the function-local statics build it once for
// the whole run and keep argc and argv alive as long as it is.
QGuiApplication& guiApplication() {
  static int argc = 1;
  static char name[] = "language-fonts-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// The families must exist under these exact names, or fontconfig silently substitutes the face of
// another language and Chinese text takes Japanese glyph shapes.
TEST(LanguageFontsTest, CjkLanguagesResolveToTheirOwnFace) {
  guiApplication();
  struct Case {
    AppLanguage language;
    const char* family;
  };
  const Case cases[] = {
      {AppLanguage::ja, "Noto Sans CJK JP"},
      {AppLanguage::ko, "Noto Sans CJK KR"},
      {AppLanguage::zhHans, "Noto Sans CJK SC"},
      {AppLanguage::zhHant, "Noto Sans CJK TC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const QStringList families = LanguageFonts::families(c.language);
    ASSERT_FALSE(families.isEmpty());
    EXPECT_EQ(families.first(), QString::fromLatin1(c.family));
    EXPECT_TRUE(QFontDatabase::hasFamily(families.first()));
    QFont font;
    font.setFamilies(families);
    // QFontInfo reports the face actually matched, so a substitution shows up here even after
    // hasFamily passed.
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(c.family));
  }
}

TEST(LanguageFontsTest, OtherLanguagesKeepThePlatformFont) {
  for (AppLanguage language : AppLanguage::allCases()) {
    if (language == AppLanguage::ja || language == AppLanguage::ko || language == AppLanguage::zhHans ||
        language == AppLanguage::zhHant) {
      continue;
    }
    EXPECT_TRUE(LanguageFonts::families(language).isEmpty()) << language.rawValue().toStdString();
  }
}

}  // namespace

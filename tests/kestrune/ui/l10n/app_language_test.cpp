/*
 * Tests AppLanguage: the list of cases in menu order with their codes and own names, exact-only
 * parsing of codes, and the choice of a default from a list of preferred platform languages.
 */
#include "kestrune/ui/l10n/app_language.h"

#include <gtest/gtest.h>

#include "app_language_printer.h"

using kestrune::AppLanguage;

namespace {

// allCases must match this table entry for entry, and each code must parse back to its own case.
TEST(AppLanguageTest, CasesInMenuOrderWithCodesAndOwnNames) {
  struct Expected {
    AppLanguage language;
    const char* code;
    const char* name;
  };
  const Expected expected[] = {
      {AppLanguage::en, "en", "English"},
      {AppLanguage::ja, "ja", "日本語"},
      {AppLanguage::ko, "ko", "한국어"},
      {AppLanguage::zhHans, "zh-Hans", "简体中文"},
      {AppLanguage::zhHant, "zh-Hant", "繁體中文"},
      {AppLanguage::de, "de", "Deutsch"},
      {AppLanguage::fr, "fr", "Français"},
      {AppLanguage::es, "es", "Español"},
      {AppLanguage::ptBR, "pt-BR", "Português (Brasil)"},
      {AppLanguage::ru, "ru", "Русский"},
      {AppLanguage::it, "it", "Italiano"},
      {AppLanguage::nl, "nl", "Nederlands"},
      {AppLanguage::pl, "pl", "Polski"},
      {AppLanguage::tr, "tr", "Türkçe"},
  };
  const auto& all = AppLanguage::allCases();
  ASSERT_EQ(all.size(), std::size(expected));
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(expected[i].code);
    EXPECT_EQ(all[i], expected[i].language);
    EXPECT_EQ(all[i].rawValue(), QString::fromUtf8(expected[i].code));
    EXPECT_EQ(all[i].displayName(), QString::fromUtf8(expected[i].name));
    EXPECT_EQ(AppLanguage::fromCode(all[i].rawValue()), all[i]);
  }
}

// Bare zh or pt, case changes, region suffixes, a leading space and underscores are all rejected.
TEST(AppLanguageTest, FromCodeTakesOnlyExactRawValues) {
  for (const char* code :
       {"", "xx", "zh-hans", "ZH-HANS", "zh", "pt", "pt-PT", "en-US", "EN", " en", "de_DE"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(AppLanguage::fromCode(QString::fromUtf8(code)), std::nullopt);
  }
}

// The first preferred entry that maps to a case wins, so sv is skipped and fr-CA gives fr; with
// nothing that maps, the result is en. Order matters: en-US before ja-JP gives en, the reverse
// gives ja.
TEST(AppLanguageTest, SystemDefaultFromPreferredLanguages) {
  struct Case {
    QStringList preferred;
    AppLanguage expected;
  };
  const Case cases[] = {
      {{}, AppLanguage::en},
      {{"sv"}, AppLanguage::en},
      {{"sv", "fr-CA"}, AppLanguage::fr},
      {{"sv", "nb-NO", "fi"}, AppLanguage::en},
      {{"en-GB"}, AppLanguage::en},
      {{"en-US", "ja-JP"}, AppLanguage::en},
      {{"ja-JP", "en-US"}, AppLanguage::ja},
      {{"ko-KR"}, AppLanguage::ko},
      {{"zh-Hant-TW"}, AppLanguage::zhHant},
      {{"zh-HK"}, AppLanguage::zhHant},
      {{"zh-MO"}, AppLanguage::zhHant},
      {{"zh-TW"}, AppLanguage::zhHant},
      {{"zh_TW"}, AppLanguage::zhHant},
      {{"ZH-HANT"}, AppLanguage::zhHant},
      {{"zh-Hans-CN"}, AppLanguage::zhHans},
      {{"zh-CN"}, AppLanguage::zhHans},
      {{"zh"}, AppLanguage::zhHans},
      {{"de-AT"}, AppLanguage::de},
      {{"fr"}, AppLanguage::fr},
      {{"es-419"}, AppLanguage::es},
      {{"pt-PT"}, AppLanguage::ptBR},
      {{"pt-BR"}, AppLanguage::ptBR},
      {{"ru-RU"}, AppLanguage::ru},
      {{"it-CH"}, AppLanguage::it},
      {{"nl-BE"}, AppLanguage::nl},
      {{"pl-PL"}, AppLanguage::pl},
      {{"tr-TR"}, AppLanguage::tr},
      {{"uk-UA", "ru-UA"}, AppLanguage::ru},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preferred.join(", ").toStdString());
    EXPECT_EQ(AppLanguage::systemDefault(c.preferred), c.expected);
  }
}

}  // namespace

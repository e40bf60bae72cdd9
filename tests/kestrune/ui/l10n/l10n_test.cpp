/*
 * Tests L10n, which picks the app language from the stored "languageCode", falls back to the
 * system's preferred list, and pushes its choice down to the "AppleLanguages" settings key and to
 * FrameworkLanguage. LocalizationBootstrap::prepare runs first at start-up and copies the stored
 * code down unchecked. Constructing L10n then checks the code and clears both copies when it names
 * no language. apply() takes the menu's choice after the menu has written the setting, and emits
 * languageChanged only when the shown language differs. string() looks in the current table, then
 * in English, and otherwise returns the key.
 */
#include "kestrune/ui/l10n/l10n.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "app_language_printer.h"
#include "kestrune/ui/l10n/framework_language.h"
#include "kestrune/ui/l10n/localization_bootstrap.h"
#include "kestrune/ui/l10n/localization_tables.h"

using kestrune::AppLanguage;
using kestrune::FrameworkLanguage;
using kestrune::L10n;
using kestrune::LocalizationBootstrap;
using kestrune::LocalizationTables;

namespace {

// Each test gets a settings file of its own, so the user's settings are never touched, and a
// preferred-language list it can change between steps.
class L10nTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QSettings settings{dir.filePath("orvane.ini"), QSettings::IniFormat};
  // The expected fr rests on sv-SE naming no AppLanguage, so the second entry, fr-CA, decides.
  QStringList preferred{"sv-SE", "fr-CA"};  // system default: French
  int changes = 0;

  // Each store reads the fixture's list through a lambda, so reassigning preferred later changes
  // what the next derivation sees; changes counts every languageChanged.
  std::unique_ptr<L10n> make(const LocalizationTables& tables = LocalizationTables::shared()) {
    auto l10n = std::make_unique<L10n>(
        settings, [this] { return preferred; }, tables);
    QObject::connect(l10n.get(), &L10n::languageChanged, [this] { ++changes; });
    return l10n;
  }
  bool has(const char* key) { return settings.contains(QString::fromLatin1(key)); }
  QStringList appleLanguages() { return settings.value("AppleLanguages").toStringList(); }
  // What the settings window's language menu does before it calls apply().
  void choose(const QString& code) {
    if (code.isEmpty()) {
      settings.remove("languageCode");
    } else {
      settings.setValue("languageCode", code);
    }
  }
};

TEST_F(L10nTest, UnknownStoredCodeGivesSystemDefaultThoughStartUpPassesItOn) {
  settings.setValue("languageCode", "xx");

  LocalizationBootstrap::prepare(settings);
  EXPECT_EQ(appleLanguages(), QStringList{"xx"});
  EXPECT_EQ(FrameworkLanguage::code(), QString("xx"));

  auto l10n = make();
  EXPECT_EQ(l10n->language(), AppLanguage::fr);
  // Creating the store re-synchronises with the code, which names no language.
  EXPECT_FALSE(has("AppleLanguages"));
  // FrameworkLanguage is reached through static calls, so its code carries over between tests;
  // every check here follows a prepare, make or apply that set it.
  EXPECT_EQ(FrameworkLanguage::code(), std::nullopt);
  // The store leaves the stored code as it found it and clears only the pushed-down copies.
  EXPECT_EQ(settings.value("languageCode").toString(), "xx");
}

TEST_F(L10nTest, StoredLanguageIsUsedAndPushedDown) {
  settings.setValue("languageCode", "zh-Hant");

  LocalizationBootstrap::prepare(settings);
  EXPECT_EQ(appleLanguages(), QStringList{"zh-Hant"});

  auto l10n = make();
  EXPECT_EQ(l10n->language(), AppLanguage::zhHant);
  EXPECT_EQ(appleLanguages(), QStringList{"zh-Hant"});
  EXPECT_EQ(FrameworkLanguage::code(), QString("zh-Hant"));
  EXPECT_EQ(l10n->string("nav.settings"), QString::fromUtf8("設定"));
}

TEST_F(L10nTest, AbsentOrEmptyCodeClearsAStaleOverride) {
  // Runs twice, once with no key and once with an empty string, planting a stale German override
  // in both the setting and FrameworkLanguage each time; clear() keeps the first run's state out
  // of the second.
  for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional<QString>("")}) {
    SCOPED_TRACE(stored ? "empty" : "absent");
    settings.clear();
    if (stored) settings.setValue("languageCode", *stored);
    settings.setValue("AppleLanguages", QStringList{"de"});
    FrameworkLanguage::setCode(QString("de"));

    LocalizationBootstrap::prepare(settings);
    EXPECT_FALSE(has("AppleLanguages"));
    EXPECT_EQ(FrameworkLanguage::code(), std::nullopt);

    auto l10n = make();
    EXPECT_EQ(l10n->language(), AppLanguage::fr);
    EXPECT_FALSE(has("AppleLanguages"));
  }
}

TEST_F(L10nTest, ChoosingALanguageSwitchesAndPushesItDown) {
  auto l10n = make();
  ASSERT_EQ(l10n->language(), AppLanguage::fr);

  choose("ja");
  l10n->apply(QString("ja"));
  EXPECT_EQ(l10n->language(), AppLanguage::ja);
  EXPECT_EQ(appleLanguages(), QStringList{"ja"});
  EXPECT_EQ(FrameworkLanguage::code(), QString("ja"));
  EXPECT_EQ(l10n->string("menu.quit"), QString::fromUtf8("終了"));
  EXPECT_EQ(changes, 1);

  // Choosing the language already shown changes nothing that views need to redraw.
  l10n->apply(QString("ja"));
  EXPECT_EQ(changes, 1);

  choose("pt-BR");
  l10n->apply(QString("pt-BR"));
  EXPECT_EQ(l10n->string("menu.quit"), "Encerrar");
  // A different language counts again: two signals for three apply calls.
  EXPECT_EQ(changes, 2);
}

TEST_F(L10nTest, SystemDefaultRemovesBothKeysAndDerivesTheLanguageAgain) {
  choose("de");
  auto l10n = make();
  ASSERT_EQ(l10n->language(), AppLanguage::de);
  ASSERT_EQ(appleLanguages(), QStringList{"de"});

  preferred = {"ko-KR", "en-US"};  // the user changed the system's languages meanwhile
  choose("");
  // With the key removed, apply(std::nullopt) derives again from the list as it is now, so ko-KR
  // gives ko where the store had shown de.
  l10n->apply(std::nullopt);

  EXPECT_EQ(l10n->language(), AppLanguage::ko);
  EXPECT_FALSE(has("languageCode"));
  EXPECT_FALSE(has("AppleLanguages"));
  EXPECT_EQ(FrameworkLanguage::code(), std::nullopt);
  EXPECT_EQ(changes, 1);

  // Written through to the file: a later launch sees the same.
  QSettings reread(settings.fileName(), QSettings::IniFormat);
  EXPECT_FALSE(reread.contains("languageCode"));
  EXPECT_FALSE(reread.contains("AppleLanguages"));
}

TEST_F(L10nTest, ApplyingACodeThatNamesNoLanguageMeansSystemDefault) {
  choose("it");
  auto l10n = make();
  ASSERT_EQ(l10n->language(), AppLanguage::it);

  // "zh-hant" differs from the accepted "zh-Hant" only in case and "../de" only by a prefix, so
  // codes must match exactly; each one falls back to the system's French whatever the previous
  // step left.
  for (const char* code : {"xx", "", "zh-hant", "../de"}) {
    SCOPED_TRACE(code);
    l10n->apply(QString::fromUtf8(code));
    EXPECT_EQ(l10n->language(), AppLanguage::fr);
    EXPECT_FALSE(has("AppleLanguages"));
    EXPECT_EQ(FrameworkLanguage::code(), std::nullopt);
  }
}

TEST_F(L10nTest, MissingTextFallsBackToEnglishThenToTheKey) {
  // Languages given no entries keep default-constructed, empty tables.
  std::array<LocalizationTables::Table, AppLanguage::count> tables;
  tables[AppLanguage::en] = {{"menu.quit", "Quit"}, {"menu.about", "About Orvane"}};
  tables[AppLanguage::ko] = {{"menu.quit", QString::fromUtf8("종료")}};
  const LocalizationTables custom(std::move(tables));
  choose("ko");
  auto l10n = make(custom);

  EXPECT_EQ(l10n->string("menu.quit"), QString::fromUtf8("종료"));
  EXPECT_EQ(l10n->string("menu.about"), "About Orvane");
  // Korean has no "menu.about", so English supplies it; a key absent from both comes back as
  // itself, and the empty key as an empty string.
  EXPECT_EQ(l10n->string("menu.nowhere"), "menu.nowhere");
  EXPECT_EQ(l10n->string(""), "");
}

}  // namespace

/*
 * Tests FrameworkLanguage, which maps an interface language code to Qt's own qtbase catalogue
 * file, and L10n, which installs that catalogue on the application. Lookup is checked against
 * empty placeholder files in a temporary directory, then against the real translations directory
 * for every interface language. The last test applies languages through L10n and reads a Qt text
 * back, counts the LanguageChange events, and finally returns to System Default. The application
 * object is shared by the whole process, so the last test restores what it changes.
 */
#include "kestrune/ui/l10n/framework_language.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "app_language_printer.h"
#include "core_application.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/l10n/localization_tables.h"

using kestrune::AppLanguage;
using kestrune::FrameworkLanguage;
using kestrune::L10n;
using kestrune::LocalizationTables;

namespace {

// Qt's own Cancel text; its value shows which qtbase catalogue is installed.
QString qtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

// Reduces a path to its file name, or "(none)" when there is no file, so cases compare as plain
// strings.
QString fileName(const std::optional<QString>& path) {
  return path ? QFileInfo(*path).fileName() : QStringLiteral("(none)");
}

TEST(FrameworkLanguageTest, CataloguePerCodeTriesCodeChineseScriptThenLanguage) {
  QTemporaryDir dir;
  for (const char* name : {"qtbase_pt_BR.qm", "qtbase_pt.qm", "qtbase_zh_CN.qm", "qtbase_zh_TW.qm",
                           "qtbase_zh_Hant_HK.qm", "qtbase_en.qm", "qtbase_de.qm"}) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  struct Case {
    const char* code;
    const char* expected;
  };
  // The exact code with underscores comes first (pt-BR, zh-Hant-HK), then the Chinese script form
  // (Hans to zh_CN, Hant to zh_TW), then the language alone (pt-PT to pt, en-GB to en). ja has no
  // file here; empty codes, path parts and spaces give none.
  const Case cases[] = {
      {"pt-BR", "qtbase_pt_BR.qm"},
      {"pt-PT", "qtbase_pt.qm"},
      {"zh-Hans", "qtbase_zh_CN.qm"},
      {"zh-Hant", "qtbase_zh_TW.qm"},
      {"zh-Hant-HK", "qtbase_zh_Hant_HK.qm"},
      {"zh-Hant-MO", "qtbase_zh_TW.qm"},
      {"en", "qtbase_en.qm"},
      {"en-GB", "qtbase_en.qm"},
      {"de", "qtbase_de.qm"},
      {"xx", "(none)"},
      {"ja", "(none)"},
      {"", "(none)"},
      {"../de", "(none)"},
      {"de/../de", "(none)"},
      {"de AT", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(fileName(FrameworkLanguage::translationFile(QString::fromUtf8(c.code), dir.path())),
              QString::fromUtf8(c.expected));
  }
}

TEST(FrameworkLanguageTest, QtShipsACatalogueForEveryInterfaceLanguage) {
  for (AppLanguage language : AppLanguage::allCases()) {
    SCOPED_TRACE(language.rawValue().toStdString());
    // Uses the default translations directory, so this fails where Qt's install lacks a catalogue.
    EXPECT_TRUE(FrameworkLanguage::translationFile(language.rawValue()).has_value())
        << "in " << FrameworkLanguage::translationsDirectory().toStdString();
  }
}

// The language menu's effect on Qt's own texts, through the real catalogues and the application's
// translator list.
TEST(FrameworkLanguageTest, QtTextsFollowTheChosenLanguage) {
  // The filter sits on the application, so it sees LanguageChange events sent to any object.
  QCoreApplication& app = testsupport::coreApplication();
  int languageChanges = 0;
  struct Counter : QObject {
    int* count;
    explicit Counter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::LanguageChange) ++*count;
      return false;
    }
  } counter(&languageChanges);
  app.installEventFilter(&counter);

  QTemporaryDir dir;
  QSettings settings(dir.filePath("orvane.ini"), QSettings::IniFormat);
  // Read once and captured, so L10n and the System Default check below use the same list.
  const QStringList platform = AppLanguage::preferredLanguages();
  L10n l10n(
      settings, [platform] { return platform; }, LocalizationTables::shared());
  // Building L10n already installs a catalogue.
  ASSERT_FALSE(FrameworkLanguage::installedFile().isEmpty());

  struct Case {
    const char* code;
    const char* cancel;
    const char* file;
  };
  const Case cases[] = {
      {"de", "Abbrechen", "qtbase_de.qm"},
      {"ja", "キャンセル", "qtbase_ja.qm"},
      {"zh-Hans", "取消", "qtbase_zh_CN.qm"},
      {"pt-BR", "Cancelar", "qtbase_pt_BR.qm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int before = languageChanges;
    l10n.apply(QString::fromUtf8(c.code));
    // Delivers the posted language-change events before they are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(QFileInfo(FrameworkLanguage::installedFile()).fileName(), QString::fromUtf8(c.file));
    EXPECT_EQ(qtCancel(), QString::fromUtf8(c.cancel));
    EXPECT_GT(languageChanges, before);
  }

  // System Default: Qt's texts go back to the language the preferred languages give.
  l10n.apply(std::nullopt);
  // The catalogue the preferred languages give, or an empty path when there is none.
  const auto expected = FrameworkLanguage::translationFile(AppLanguage::systemDefault(platform).rawValue());
  EXPECT_EQ(FrameworkLanguage::installedFile(), expected.value_or(QString()));
  // Only when the default is not German can Cancel be expected to differ from the German text.
  if (AppLanguage::systemDefault(platform) != AppLanguage::de) {
    EXPECT_NE(qtCancel(), "Abbrechen");
  }
  // Removed before counter goes out of scope.
  app.removeEventFilter(&counter);
}

}  // namespace

/*
 * Runs the start-up path end to end: LocalizationBootstrap::run reads the default QSettings, sets
 * up L10n::shared, pushes the code down and installs Qt's own translation file, so Qt's built-in
 * "Cancel" also appears in Korean.
 */
#include "kestrune/ui/l10n/localization_bootstrap.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include "app_language_printer.h"
#include "core_application.h"
#include "kestrune/ui/l10n/framework_language.h"
#include "kestrune/ui/l10n/l10n.h"

using kestrune::AppLanguage;
using kestrune::FrameworkLanguage;
using kestrune::L10n;
using kestrune::LocalizationBootstrap;

namespace {

// The application's own wiring: default QSettings, redirected into a folder that outlives the
// shared L10n, so the user's settings stay untouched.
TEST(LocalizationBootstrapTest, RunReadsTheApplicationSettingsAndCreatesTheSharedStore) {
  // Static, because L10n::shared goes on using the settings after the test returns.
  static QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Both formats are redirected, so the default QSettings lands in the folder whichever format the
  // platform uses.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  QCoreApplication& app = testsupport::coreApplication();
  app.setOrganizationName("OrvaneTest");
  app.setApplicationName("l10n-bootstrap");
  {
    // The block ends this QSettings before run(), so its write reaches the file that run() reads.
    QSettings settings;
    ASSERT_TRUE(settings.fileName().startsWith(dir.path())) << settings.fileName().toStdString();
    settings.setValue("languageCode", "ko");
  }

  LocalizationBootstrap::run();

  EXPECT_EQ(L10n::shared().language(), AppLanguage::ko);
  EXPECT_EQ(L10n::shared().string("menu.quit"), QString::fromUtf8("종료"));
  EXPECT_EQ(QSettings().value("AppleLanguages").toStringList(), QStringList{"ko"});
  EXPECT_EQ(FrameworkLanguage::code(), QString("ko"));
  EXPECT_EQ(QFileInfo(FrameworkLanguage::installedFile()).fileName(), "qtbase_ko.qm");
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("취소"));
}

}  // namespace

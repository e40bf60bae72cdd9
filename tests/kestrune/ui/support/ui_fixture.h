/*
 * Builds one AppState per test from AppServices whose factories hand out fakes the fixture keeps,
 * so tests can flip permission flags, keychain and login behaviour and read counters afterwards.
 * Settings live in an INI file in a temporary directory; onboarding completion, the remote choice
 * and the language are written before the state is built. The same directory holds the legacy
 * pairing file, and the environment lookup reads the fixture's own map, which tests may change
 * after construction. The free helpers create the single QApplication, drain queued work after a
 * change and wait for work finished on other threads.
 */
#pragma once
// An AppState over fakes (session, permissions, logind, keychain, login item) with its own
// settings file and string store, for the interface's tests on the offscreen platform.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "kestrune/app/app_services.h"
#include "kestrune/app/app_state.h"
#include "kestrune/app/session_control.h"
#include "kestrune/app/window_openers.h"
#include "kestrune/pairing/fake_keychain.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/system/fake_login_manager.h"
#include "kestrune/system/permission_checker.h"
#include "kestrune/system/portable_mode_controller.h"
#include "kestrune/ui/common/ui_context.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/l10n/localization_tables.h"
#include "tolvek/protocol/pairing.h"

namespace uitest {

// One offscreen QApplication per test process.
inline QApplication& application() {
  // Static because QApplication keeps using argc and argv for its whole lifetime.
  static int argc = 1;
  static char name[] = "ui-test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) {
    // The platform is chosen before the application is created, so no display is needed; on later
    // calls an existing instance is reused unchanged.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never deleted: the one application lives until the process exits.
    new QApplication(argc, argv);
  }
  return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Runs queued work (coalesced rebuilds, deferred deletions).
inline void settle() {
  // Three rounds, because work run in one round can post more (a rebuild posting deletions, say);
  // anything posted during the third round stays queued.
  for (int i = 0; i < 3; ++i) {
    // Deferred deletions are sent explicitly, since processEvents alone does not run them here, so
    // widgets removed by a rebuild are gone before a findChild lookup.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

// Waits (bounded) for something another thread reports through the event loop.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tested before any waiting, so an already true condition returns at once;
  // otherwise events are processed in slices of up to 20 ms until it holds or the limit passes.
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class FakeSession final : public kestrune::SessionControl {
 public:
  // Counters for start() and stop(), read by tests such as the remote-off test.
  int starts = 0;
  int stops = 0;
  // The state installs this hook; reportStatus calls it to imitate a status from a real session.
  std::function<void(kestrune::SessionStatus)> onStatus;
  void start() override { ++starts; }
  void stop() override { ++stops; }
  void setOnStatus(std::function<void(kestrune::SessionStatus)> hook) override { onStatus = std::move(hook); }
  void setInputRouter(std::shared_ptr<kestrune::InputRouting>) override {}
  void pairingChanged() override {}
  void destroyVirtualDisplay() override {}
};

// Shared so a test can change a flag after construction and the checker sees it on its next query.
struct PermissionFlags {
  bool screen = true;
  bool accessibility = true;
};

class FakePermissions final : public kestrune::PermissionChecker {
 public:
  // Holds the same flags object as the fixture, so flags changed by a test are read live.
  explicit FakePermissions(std::shared_ptr<PermissionFlags> flags) : flags_(std::move(flags)) {}
  bool screenCaptureAccess() override { return flags_->screen; }
  bool accessibilityTrusted() override { return flags_->accessibility; }

 private:
  std::shared_ptr<PermissionFlags> flags_;
};

class RecordingSettingsOpener final : public kestrune::SettingsWindowOpener {
 public:
  // Keeps a reference to the fixture's vector and must not outlive it.
  explicit RecordingSettingsOpener(std::vector<std::optional<QString>>& shown) : shown_(shown) {}
  void show(std::optional<QString> tab) override { shown_.push_back(tab); }

 private:
  std::vector<std::optional<QString>>& shown_;
};

class RecordingOnboardingOpener final : public kestrune::OnboardingOpener {
 public:
  // Keeps a reference to the fixture's counter and must not outlive it.
  explicit RecordingOnboardingOpener(int& shown) : shown_(shown) {}
  void show() override { ++shown_; }

 private:
  int& shown_;
};

class UiFixture {
 public:
  struct Options {
    // Stored before the state is built; absent means remote connection on.
    std::optional<bool> remoteEnabled{};
    // Initial permission flags: both granted unless a test turns one off.
    bool screen = true;
    bool accessibility = true;
    // An empty language stores no code, leaving the choice to the preferred-language list.
    QString language = QStringLiteral("en");
    // Becomes the display name inside the pairing payload and its QR code.
    std::string computerName = "Test Host";
    // The process environment the state reads at launch.
    std::map<std::string, QString> environment{};
  };

  UiFixture() : UiFixture(Options{}) {}
  explicit UiFixture(Options options)
      : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat),
        flags(std::make_shared<PermissionFlags>(PermissionFlags{options.screen, options.accessibility})),
        keychain(std::make_shared<testsupport::FakeKeychain>()),
        login(std::make_shared<systemtest::FakeLoginManager>()) {
    // The application must exist before the state or any widget is made.
    application();
    environment = options.environment;
    settings.setValue(QLatin1String(kestrune::AppState::hasCompletedOnboardingKey), true);
    if (options.remoteEnabled)
      settings.setValue(QLatin1String(kestrune::AppState::remoteEnabledKey), *options.remoteEnabled);
    if (!options.language.isEmpty())
      settings.setValue(QLatin1String(kestrune::L10n::languageCodeKey), options.language);
    // The preferred-language list used when no language code is stored holds only "en-US".
    l10n = std::make_unique<kestrune::L10n>(
        settings, [] { return QStringList{QStringLiteral("en-US")}; },
        kestrune::LocalizationTables::shared());

    kestrune::AppServices services;
    services.settings = &settings;
    // Looks names up in the fixture's map at call time, so entries added after construction are
    // seen; a name not in the map gives nullopt.
    services.environment = [this](const char* name) -> std::optional<QString> {
      auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
    services.l10n = l10n.get();
    services.signalingBaseURL = std::string(tolvek::Pairing::defaultSignalingBaseURL);
    services.makePortable = [this] {
      return std::make_unique<kestrune::PortableModeController>(login, [] { return false; });
    };
    // The legacy pairing file path points into the fixture's temporary directory, so tests never
    // touch a real file.
    const std::string legacy = dir.filePath(QStringLiteral("pairing.json")).toStdString();
    const std::string name = options.computerName;
    // The name is captured by value, so the display-name provider keeps working after the options
    // go away.
    services.makePairing = [this, legacy, name](std::string url) {
      return std::make_shared<kestrune::PairingManager>(
          std::move(url), keychain, [name] { return name; }, legacy);
    };
    // Keeps a raw pointer to the session the state owns; each call replaces it, and reportStatus
    // uses the latest one.
    services.makeSession = [this](std::shared_ptr<kestrune::PairingManager>) {
      auto fake = std::make_unique<FakeSession>();
      session = fake.get();
      return fake;
    };
    // Every checker made shares the fixture's flags.
    services.makePermissionChecker = [this] { return std::make_unique<FakePermissions>(flags); };
    services.launchAtLoginEnabled = [this] { return launchAtLogin; };
    services.setLaunchAtLogin = [this](bool on) { launchAtLogin = on; };
    // The openers only record calls, into settingsShown and onboardingShown, instead of opening
    // windows.
    services.makeSettingsWindow = [this](kestrune::AppState&) {
      return std::make_unique<RecordingSettingsOpener>(settingsShown);
    };
    services.makeOnboarding = [this](kestrune::AppState&) {
      return std::make_unique<RecordingOnboardingOpener>(onboardingShown);
    };
    state = std::make_unique<kestrune::AppState>(std::move(services));
    // Settling lets work the state queued while starting finish before a test begins.
    settle();
  }

  // The context refers to the fixture's state, strings and settings; it must not outlive the
  // fixture.
  kestrune::UiContext context() { return {*state, *l10n, settings}; }

  // Sets both flags and refreshes at once, so views follow without waiting for a poll.
  void grant(bool screen, bool accessibility) {
    flags->screen = screen;
    flags->accessibility = accessibility;
    state->refreshPermissions();
  }

  // What the language menu does.
  void chooseLanguage(const QString& code) {
    settings.setValue(QLatin1String(kestrune::L10n::languageCodeKey), code);
    l10n->apply(code);
  }

  void reportStatus(kestrune::SessionStatus status) {
    // Needs a session created by the state and a hook installed by it; settles so the views follow
    // the new status.
    session->onStatus(status);
    settle();
  }

  // A failed portable-mode switch (the password prompt refused): the pending note shows.
  bool failPortableSwitch() {
    // This refusal text makes the fake login manager refuse; the toggle's outcome arrives through
    // the event loop, and the wait gives up after five seconds.
    login->refusal = "Interactive authentication required.";
    state->togglePortableMode();
    return waitUntil([this] { return state->portablePendingPermission(); });
  }

  // Strings come in the fixture's current language, so expected texts follow any language switch.
  QString text(const char* key) const { return l10n->string(QString::fromLatin1(key)); }

  // Declared before settings, whose constructor builds the file path from this directory; members
  // are initialised in declaration order.
  QTemporaryDir dir;
  QSettings settings;
  std::shared_ptr<PermissionFlags> flags;
  std::shared_ptr<testsupport::FakeKeychain> keychain;
  std::shared_ptr<systemtest::FakeLoginManager> login;
  std::unique_ptr<kestrune::L10n> l10n;
  // Copied from the options at construction and read by the state's environment lookup.
  std::map<std::string, QString> environment;
  bool launchAtLogin = false;
  std::vector<std::optional<QString>> settingsShown;
  int onboardingShown = 0;
  FakeSession* session = nullptr;
  std::unique_ptr<kestrune::AppState> state;
};

}  // namespace uitest

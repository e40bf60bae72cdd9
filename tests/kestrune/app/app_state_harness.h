/*
 * Tests set a Harness's public fields, then call launch(), which builds an AppServices bundle from
 * them and constructs the AppState. The environment map is copied at that point, and the signaling
 * URL and makeSession are read only then, so all three must be set before it. The shared records,
 * the permission state, the fake login manager and the login-item flags stay live, so a test can
 * change or inspect them afterwards. spinFor, settle and reportStatus drive the Qt event loop and
 * the session's callback thread, so the state's queued work can be observed.
 */
#pragma once
// An AppState over recording fakes: settings in a private INI file, a chosen process
// environment, a session that records what it is asked, permissions and login item the test
// sets, portable mode over a pretend logind, and windows that count how they were opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/app/app_state.h"
#include "kestrune/app/session_control.h"
#include "kestrune/app/window_openers.h"
#include "kestrune/input/input_routing.h"
#include "kestrune/pairing/core_app.h"
#include "kestrune/pairing/fake_keychain.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/session/milestone_log.h"
#include "kestrune/system/login_manager.h"
#include "kestrune/system/permission_checker.h"
#include "kestrune/system/portable_mode_controller.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/l10n/localization_tables.h"
#include "tolvek/signaling/spin.h"

namespace apptest {

using testsupport::spinUntil;

// Runs the event loop for `ms`, for checking that something did not happen.
inline void spinFor(int ms) {
  bool over = false;
  // The flag is set by a single-shot timer, which fires only while spinUntil keeps the event loop
  // running.
  QTimer::singleShot(ms, [&] { over = true; });
  spinUntil([&] { return over; });
}

// Lets everything queued so far run (the state's launch work is queued, in order).
inline void settle() {
  bool reached = false;
  // A queued call to the application object lands behind everything posted before it, so once it
  // runs, the earlier queued work has run too.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
  spinUntil([&] { return reached; });
}

// Shared by the harness and every RecordingSession it creates; all four fields are read and
// written under the mutex, because reportStatus reads the callback from the test thread.
struct SessionRecord {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::function<void(kestrune::SessionStatus)> onStatus;
  std::shared_ptr<kestrune::InputRouting> router;

  // Returns a copy, so an assertion compares a fixed list rather than one that may still grow.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

class RecordingSession final : public kestrune::SessionControl {
 public:
  explicit RecordingSession(std::shared_ptr<SessionRecord> record) : record_(std::move(record)) {}
  void start() override { record_->add("start"); }
  void stop() override { record_->add("stop"); }
  void setOnStatus(std::function<void(kestrune::SessionStatus)> onStatus) override {
    // add takes the mutex itself, so the call is logged first and the lock is taken only
    // afterwards; std::mutex cannot be locked twice by one thread.
    record_->add("setOnStatus");
    std::lock_guard lock(record_->mutex);
    record_->onStatus = std::move(onStatus);
  }
  void setInputRouter(std::shared_ptr<kestrune::InputRouting> router) override {
    // A null router is logged under its own name, so tests can tell clearing the router apart from
    // installing one.
    record_->add(router ? "setInputRouter" : "setInputRouter(none)");
    std::lock_guard lock(record_->mutex);
    record_->router = std::move(router);
  }
  void pairingChanged() override { record_->add("pairingChanged"); }
  void destroyVirtualDisplay() override { record_->add("destroyVirtualDisplay"); }

 private:
  std::shared_ptr<SessionRecord> record_;
};

// Input router that accepts every message and does nothing with it.
class NoInput final : public kestrune::InputRouting {
 public:
  QCoro::Task<> handle(QByteArray, kestrune::InputContext) override { co_return; }
  void dropInputFrom(uint64_t) override {}
};

struct PermissionState {
  // Both permissions start false: nothing is granted until a test sets it.
  std::atomic<bool> screen{false};
  std::atomic<bool> accessibility{false};
};

class FakePermissions final : public kestrune::PermissionChecker {
 public:
  explicit FakePermissions(std::shared_ptr<PermissionState> state) : state_(std::move(state)) {}
  bool screenCaptureAccess() override { return state_->screen; }
  bool accessibilityTrusted() override { return state_->accessibility; }

 private:
  std::shared_ptr<PermissionState> state_;
};

// logind as portable mode sees it: inhibitors already in force, and whether a new one is granted.
class FakeLoginManager final : public kestrune::LoginManager {
 public:
  std::vector<kestrune::Inhibitor> inForce;
  bool refuse = false;

  // Reports exactly the inhibitors the test put in inForce.
  tolvek::Result<std::vector<kestrune::Inhibitor>> listInhibitors() override { return inForce; }
  tolvek::Result<kestrune::InhibitorLock> inhibit(const kestrune::InhibitRequest&) override {
    // With refuse set, every request fails as a cancelled authentication; otherwise it is granted
    // with a descriptor opened read-only on /dev/null.
    if (refuse) return tolvek::Result<kestrune::InhibitorLock>::failure("Authentication was cancelled");
    return kestrune::InhibitorLock(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  }
};

class RecordingFileLog final : public kestrune::MilestoneLog {
 public:
  void log(std::string_view category, std::string_view message) override {
    std::lock_guard lock(mutex);
    // Stored as "category|message", the form the start-up test compares against.
    lines.emplace_back(std::string(category) + "|" + std::string(message));
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

struct WindowRecord {
  // One entry per settings show, holding the requested tab, or nullopt when none was named.
  std::vector<std::optional<QString>> settingsShown;
  int onboardingShown = 0;
};

class RecordingSettingsWindow final : public kestrune::SettingsWindowOpener {
 public:
  explicit RecordingSettingsWindow(std::shared_ptr<WindowRecord> record) : record_(std::move(record)) {}
  void show(std::optional<QString> tab) override { record_->settingsShown.push_back(std::move(tab)); }

 private:
  std::shared_ptr<WindowRecord> record_;
};

class RecordingOnboarding final : public kestrune::OnboardingOpener {
 public:
  explicit RecordingOnboarding(std::shared_ptr<WindowRecord> record) : record_(std::move(record)) {}
  void show() override { ++record_->onboardingShown; }

 private:
  std::shared_ptr<WindowRecord> record_;
};

class Harness {
 public:
  // Makes sure an application object exists, so the state's timers and queued calls have an event
  // loop to run on.
  Harness() { testsupport::ensureCoreApplication(); }

  QTemporaryDir dir;
  // dir is declared first, so it exists before these paths are taken from it; each Harness
  // therefore starts with empty settings.
  QSettings settings{dir.filePath("orvane.ini"), QSettings::IniFormat};
  QSettings languageSettings{dir.filePath("language.ini"), QSettings::IniFormat};
  // The language list always yields English, which is why the tests compare English status texts.
  kestrune::L10n l10n{languageSettings, [] { return QStringList{"en"}; },
                      kestrune::LocalizationTables::shared()};
  std::map<std::string, QString> environment;
  std::shared_ptr<SessionRecord> session = std::make_shared<SessionRecord>();
  std::shared_ptr<PermissionState> permissions = std::make_shared<PermissionState>();
  std::shared_ptr<FakeLoginManager> logind = std::make_shared<FakeLoginManager>();
  std::shared_ptr<RecordingFileLog> fileLog = std::make_shared<RecordingFileLog>();
  std::shared_ptr<WindowRecord> windows = std::make_shared<WindowRecord>();
  std::shared_ptr<testsupport::FakeKeychain> keychain = std::make_shared<testsupport::FakeKeychain>();
  // When false, launch leaves both window factories unset, the case of a state with no interface.
  bool withWindows = true;
  bool loginItemEnabled = false;
  // When true, setLaunchAtLogin is ignored, so the state reads back the old value.
  bool loginItemRefuses = false;
  std::string signalingBaseURL = "wss://relay.example.test";
  // Replaces the recording session (tests that need a real one).
  std::function<std::unique_ptr<kestrune::SessionControl>(std::shared_ptr<kestrune::PairingManager>)>
      makeSession;

  std::unique_ptr<kestrune::AppState> launch() {
    kestrune::AppServices s;
    s.settings = &settings;
    // The map is captured by copy, so changes to environment after launch are not seen by the
    // state.
    s.environment = [env = environment](const char* name) -> std::optional<QString> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.l10n = &l10n;
    s.signalingBaseURL = signalingBaseURL;
    // Every portable controller shares the harness's fake login manager, so refuse and inForce set
    // by the test steer it.
    s.makePortable = [logind = logind] {
      return std::make_unique<kestrune::PortableModeController>(logind, [] { return false; });
    };
    // Pairing data goes to a file under the temporary directory and keys to the shared fake
    // keychain.
    s.makePairing = [dir = dir.path().toStdString(), keychain = keychain](std::string url) {
      return std::make_shared<kestrune::PairingManager>(
          std::move(url), keychain, [] { return std::string("Test Host"); }, dir + "/Kestrune/pairing.json");
    };
    s.makeSession = [record = session](std::shared_ptr<kestrune::PairingManager>) {
      return std::make_unique<RecordingSession>(record);
    };
    // When a test supplies its own factory, it wins, and the SessionRecord then stays empty.
    if (makeSession) s.makeSession = makeSession;
    s.makeInputRouter = [] { return std::make_shared<NoInput>(); };
    s.makePermissionChecker = [state = permissions] { return std::make_unique<FakePermissions>(state); };
    // These capture this and read the flags at each call, so the state must be destroyed before
    // the harness; tests ensure this by declaring the state later.
    s.launchAtLoginEnabled = [this] { return loginItemEnabled; };
    s.setLaunchAtLogin = [this](bool on) {
      if (!loginItemRefuses) loginItemEnabled = on;
    };
    s.fileLog = fileLog;
    if (withWindows) {
      s.makeSettingsWindow = [record = windows](kestrune::AppState&) {
        return std::make_unique<RecordingSettingsWindow>(record);
      };
      s.makeOnboarding = [record = windows](kestrune::AppState&) {
        return std::make_unique<RecordingOnboarding>(record);
      };
    }
    return std::make_unique<kestrune::AppState>(std::move(s));
  }

  // Reports a status the way the session does: from its own thread.
  void reportStatus(kestrune::SessionStatus status) {
    // The callback is copied under the lock and called outside it, so the record's mutex is never
    // held while the state runs.
    std::function<void(kestrune::SessionStatus)> callback;
    {
      std::lock_guard lock(session->mutex);
      callback = session->onStatus;
    }
    // ASSERT_TRUE in a void function returns early, so a missing callback fails the test without
    // calling an empty function.
    ASSERT_TRUE(callback) << "the state installed no status callback";
    // join returns once the callback has run, but anything it posts to the state's thread still
    // needs the event loop, which is why tests spin afterwards.
    std::thread([&] { callback(status); }).join();
  }

  std::optional<QString> stored(const char* key) {
    // nullopt when the key was never written, so tests can tell an untouched switch from a stored
    // one.
    if (!settings.contains(key)) return std::nullopt;
    return settings.value(key).toString();
  }
};

}  // namespace apptest

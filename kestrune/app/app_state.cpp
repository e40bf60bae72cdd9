#include "kestrune/app/app_state.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariant>
#include <thread>

#include "kestrune/app/session_control.h"
#include "kestrune/app/window_openers.h"
#include "kestrune/input/input_routing.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/session/milestone_log.h"
#include "kestrune/system/permission_checker.h"
#include "kestrune/system/portable_mode_controller.h"
#include "kestrune/ui/l10n/l10n.h"

namespace kestrune {

namespace {

// A stored boolean; nothing when the key is absent or holds something that is not a boolean.
std::optional<bool> storedBool(const QSettings& settings, const char* key) {
  const QVariant value = settings.value(QString::fromLatin1(key));
  if (!value.isValid()) return std::nullopt;
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // INI files give back strings.
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
  if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  return std::nullopt;
}

class NoSettingsWindow final : public SettingsWindowOpener {
 public:
  void show(std::optional<QString>) override {}
};

class NoOnboarding final : public OnboardingOpener {
 public:
  void show() override {}
};

}  // namespace

// Keeps the worker thread of a portable-mode switch, so that destruction can wait for it.
struct AppState::PortableWorker {
  std::thread thread;
  ~PortableWorker() {
    if (thread.joinable()) thread.join();
  }
};

AppState::AppState(AppServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), portableWorker_(std::make_unique<PortableWorker>()) {
  l10n_ = services_.l10n ? services_.l10n : &L10n::shared();

  // 1. Flags; the login item as the system reports it.
  launchAtLogin_ = services_.launchAtLoginEnabled ? services_.launchAtLoginEnabled() : false;
  statusText_ = statusText();

  // 2. Portable mode, pairing, session.
  portable_ = services_.makePortable();
  pairing_ = services_.makePairing(services_.signalingBaseURL);
  session_ = services_.makeSession(pairing_);

  // 3. The input chain.
  inputRouter_ = services_.makeInputRouter ? services_.makeInputRouter() : nullptr;

  // 4. The session's hooks, queued ahead of the launch-time start below.
  QTimer::singleShot(0, this, [this] {
    session_->setOnStatus([this](SessionStatus status) {
      // Session thread. The session is destroyed (and its thread ended) before this object.
      QMetaObject::invokeMethod(
          this, [this, status] { setSessionStatus(status); }, Qt::QueuedConnection);
    });
    session_->setInputRouter(inputRouter_);
  });

  // A replaced secret must end the old viewers' access now, not at the next start.
  connect(pairing_.get(), &PairingManager::payloadChanged, this, [this] { session_->pairingChanged(); });

  // 5, 6. Permissions now and every 2 seconds.
  permissions_ = services_.makePermissionChecker();
  refreshPermissions();
  permissionTimer_.setInterval(permissionPollMs);
  connect(&permissionTimer_, &QTimer::timeout, this, &AppState::refreshPermissions);
  permissionTimer_.start();

  // 7. The start-up line (the file log frames "app" lines).
  if (services_.fileLog) services_.fileLog->log("app", "app 起動");

  // 8. Portable mode as the system has it.
  portable_->syncStateFromSystem();
  setPortableMode(portable_->enabled());

  // 9. Termination cleanup.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    connect(app, &QCoreApplication::aboutToQuit, this, &AppState::prepareForTermination);
  }

  // 10. Remote connection.
  if (decideRemoteEnabled()) {
    setEnabled(true);
    QTimer::singleShot(0, this, [this] { session_->start(); });
  }

  // 11. Settings at a tab.
  if (std::optional<QString> tab = services_.environment(openSettingsVariable)) {
    QTimer::singleShot(launchWindowDelayMs, this, [this, tab] { settingsController().show(tab); });
  }

  // 12. Onboarding on first run, or when asked for.
  const bool onboardingAsked = services_.environment(onboardingVariable) == QStringLiteral("1");
  const bool onboardingDone = storedBool(*services_.settings, hasCompletedOnboardingKey).value_or(false);
  if (onboardingAsked || !onboardingDone) {
    QTimer::singleShot(launchWindowDelayMs, this, [this] { onboardingController().show(); });
  }

  connect(l10n_, &L10n::languageChanged, this, &AppState::refreshStatusText);
}

AppState::~AppState() {
  permissionTimer_.stop();
  // A portable-mode switch still waiting for a password ends first; its result is dropped.
  portableWorker_.reset();
  // Ends the session thread, so no status callback can arrive any more.
  session_.reset();
}

bool AppState::decideRemoteEnabled() const {
  const std::optional<bool> stored = storedBool(*services_.settings, remoteEnabledKey);
  if (!stored || *stored) return true;
  return services_.environment(autostartVariable) == QStringLiteral("1");
}

QString AppState::statusText() const {
  const char* key = "status.stopped";
  if (enabled_) {
    switch (sessionStatus_) {
      case SessionStatus::idle:
        key = "status.stopped";
        break;
      case SessionStatus::connecting:
        key = "status.connecting";
        break;
      case SessionStatus::waitingForViewer:
        key = "status.waiting";
        break;
      case SessionStatus::viewerConnected:
        key = "status.connected";
        break;
      case SessionStatus::reconnecting:
        key = "status.reconnecting";
        break;
    }
  }
  return l10n_ ? l10n_->string(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

void AppState::toggleEnabled() {
  const bool on = !enabled_;
  setEnabled(on);
  services_.settings->setValue(QString::fromLatin1(remoteEnabledKey), on);
  QTimer::singleShot(0, this, [this, on] {
    if (on) {
      session_->start();
    } else {
      session_->stop();
    }
  });
}

void AppState::togglePortableMode() {
  // One switch at a time: a second one while the first waits for a password is dropped.
  if (portableToggleRunning_) return;
  portableToggleRunning_ = true;
  if (portableWorker_->thread.joinable()) portableWorker_->thread.join();
  const bool turnOn = !portableMode_;
  PortableModeController* portable = portable_.get();
  portableWorker_->thread = std::thread([this, portable, turnOn] {
    const bool ok = !(turnOn ? portable->enter() : portable->exit()).has_value();
    QMetaObject::invokeMethod(
        this,
        [this, ok] {
          portableToggleRunning_ = false;
          setPortableMode(portable_->enabled());
          setPortablePendingPermission(ok ? false : portable_->pendingPermission());
        },
        Qt::QueuedConnection);
  });
}

void AppState::setLaunchAtLogin(bool on) {
  if (services_.setLaunchAtLogin) services_.setLaunchAtLogin(on);
  setLaunchAtLoginValue(services_.launchAtLoginEnabled ? services_.launchAtLoginEnabled() : false);
}

void AppState::refreshPermissions() {
  if (!permissions_) return;
  setHasScreenRecording(permissions_->screenCaptureAccess());
  setHasAccessibility(permissions_->accessibilityTrusted());
}

void AppState::prepareForTermination() {
  if (terminated_) return;
  terminated_ = true;
  portable_->forceResetOnShutdown();
  session_->destroyVirtualDisplay();
}

SettingsWindowOpener& AppState::settingsController() {
  if (!settingsController_) {
    if (services_.makeSettingsWindow) settingsController_ = services_.makeSettingsWindow(*this);
    if (!settingsController_) settingsController_ = std::make_unique<NoSettingsWindow>();
  }
  return *settingsController_;
}

OnboardingOpener& AppState::onboardingController() {
  if (!onboardingController_) {
    if (services_.makeOnboarding) onboardingController_ = services_.makeOnboarding(*this);
    if (!onboardingController_) onboardingController_ = std::make_unique<NoOnboarding>();
  }
  return *onboardingController_;
}

void AppState::setSettingsWindowFactory(
    std::function<std::unique_ptr<SettingsWindowOpener>(AppState&)> factory) {
  services_.makeSettingsWindow = std::move(factory);
}

void AppState::setOnboardingFactory(std::function<std::unique_ptr<OnboardingOpener>(AppState&)> factory) {
  services_.makeOnboarding = std::move(factory);
}

void AppState::setEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  emit enabledChanged(value);
  refreshStatusText();
}

void AppState::setSessionStatus(SessionStatus value) {
  if (sessionStatus_ == value) return;
  sessionStatus_ = value;
  emit sessionStatusChanged(value);
  refreshStatusText();
}

void AppState::setHasScreenRecording(bool value) {
  if (hasScreenRecording_ == value) return;
  hasScreenRecording_ = value;
  emit hasScreenRecordingChanged(value);
}

void AppState::setHasAccessibility(bool value) {
  if (hasAccessibility_ == value) return;
  hasAccessibility_ = value;
  emit hasAccessibilityChanged(value);
}

void AppState::setPortableMode(bool value) {
  if (portableMode_ == value) return;
  portableMode_ = value;
  emit portableModeChanged(value);
}

void AppState::setPortablePendingPermission(bool value) {
  if (portablePendingPermission_ == value) return;
  portablePendingPermission_ = value;
  emit portablePendingPermissionChanged(value);
}

void AppState::setLaunchAtLoginValue(bool value) {
  if (launchAtLogin_ == value) return;
  launchAtLogin_ = value;
  emit launchAtLoginChanged(value);
}

void AppState::refreshStatusText() {
  const QString text = statusText();
  if (text == statusText_) return;
  statusText_ = text;
  emit statusTextChanged(text);
}

}  // namespace kestrune

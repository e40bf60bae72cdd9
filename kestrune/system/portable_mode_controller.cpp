#include "kestrune/system/portable_mode_controller.h"

#include "kestrune/system/login_manager.h"
#include "kestrune/system/update_relaunch.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

std::string PortableError::description() const { return "pmset admin failed: " + detail; }

PortableModeController::PortableModeController()
    : PortableModeController(LoginManager::systemBus(), &UpdateRelaunch::inProgress) {}

PortableModeController::PortableModeController(std::shared_ptr<LoginManager> loginManager,
                                               std::function<bool()> updateRelaunchInProgress)
    : log_(tolvek::TVKLog::logger("portable-mode")),
      loginManager_(std::move(loginManager)),
      updateRelaunchInProgress_(std::move(updateRelaunchInProgress)) {}

PortableModeController::~PortableModeController() = default;

bool PortableModeController::enabled() const {
  std::lock_guard guard(lock_);
  return enabled_;
}

bool PortableModeController::holdsInhibitor() const {
  std::lock_guard guard(lock_);
  return inhibitor_.held();
}

std::optional<bool> PortableModeController::readDisableSleep() {
  auto inhibitors = loginManager_->listInhibitors();
  if (!inhibitors) return std::nullopt;
  for (const Inhibitor& i : *inhibitors) {
    if (i.mode == kInhibitMode && i.covers("handle-lid-switch")) return true;
  }
  return false;
}

std::optional<PortableError> PortableModeController::runPmsetWithAdmin(int value) {
  if (value == 0) {
    inhibitor_.release();
    return std::nullopt;
  }
  if (inhibitor_.held()) return std::nullopt;
  auto taken = loginManager_->inhibit({kInhibitWhat, kInhibitWho, kInhibitWhy, kInhibitMode});
  if (!taken) return PortableError{PortableError::Kind::pmsetFailed, taken.error()};
  inhibitor_ = std::move(*taken);
  return std::nullopt;
}

void PortableModeController::syncStateFromSystem() {
  const bool value = readDisableSleep().value_or(false);
  {
    std::lock_guard guard(lock_);
    enabled_ = value;
    pendingPermission_ = false;
  }
  qCInfo(log_, "state synced from system: %s", value ? "true" : "false");
}

std::optional<PortableError> PortableModeController::enter() {
  std::lock_guard guard(lock_);
  if (enabled_) return std::nullopt;
  if (readDisableSleep() == true) {
    enabled_ = true;
    pendingPermission_ = false;
    qCInfo(log_, "entered (disablesleep already=1, no prompt)");
    return std::nullopt;
  }
  if (auto error = runPmsetWithAdmin(1)) {
    pendingPermission_ = true;
    qCCritical(log_, "enter failed; pending permission: %s", error->description().c_str());
    return error;
  }
  enabled_ = true;
  pendingPermission_ = false;
  qCInfo(log_, "entered (pmset -b disablesleep 1)");
  return std::nullopt;
}

std::optional<PortableError> PortableModeController::exit() {
  std::lock_guard guard(lock_);
  if (!enabled_) return std::nullopt;
  if (auto error = runPmsetWithAdmin(0)) return error;
  enabled_ = false;
  qCInfo(log_, "exited (pmset -b disablesleep 0)");
  return std::nullopt;
}

void PortableModeController::forceResetOnShutdown() {
  if (updateRelaunchInProgress_ && updateRelaunchInProgress_()) {
    qCInfo(log_, "skip shutdown reset (relaunching for update)");
    return;
  }
  if (!enabled()) return;
  if (readDisableSleep() == false) return;
  std::optional<PortableError> error;
  {
    std::lock_guard guard(lock_);
    error = runPmsetWithAdmin(0);
  }
  if (error) {
    qCCritical(log_, "shutdown reset failed (disablesleep may remain 1): %s", error->description().c_str());
  } else {
    qCInfo(log_, "shutdown reset (pmset -b disablesleep 0)");
  }
}

}  // namespace kestrune

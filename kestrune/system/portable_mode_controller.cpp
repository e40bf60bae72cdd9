/*
 * Drives portable mode through a LoginManager. enter() takes a blocking lid, sleep and idle
 * inhibitor unless logind already lists one owned by this process. exit() releases the held lock,
 * and syncStateFromSystem() resets both flags from logind's list. enter() and exit() hold lock_
 * across the possibly long logind call, so concurrent toggles run one after another. At shutdown
 * the inhibitor is released unless an update relaunch has been marked.
 */
#include "kestrune/system/portable_mode_controller.h"

#include <unistd.h>

#include <algorithm>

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

namespace {
bool blocksLid(const Inhibitor& i) {
  return i.mode == PortableModeController::kInhibitMode && i.covers("handle-lid-switch");
}
bool isOurs(const Inhibitor& i) {
  // Ownership needs both the who string and this process's pid, so another copy of the host using
  // the same name does not count.
  return i.who == PortableModeController::kInhibitWho && i.pid == static_cast<uint32_t>(::getpid());
}
bool ownLidBlockIn(const std::vector<Inhibitor>& inhibitors) {
  return std::any_of(inhibitors.begin(), inhibitors.end(),
                     [](const Inhibitor& i) { return blocksLid(i) && isOurs(i); });
}
}  // namespace

std::optional<bool> PortableModeController::readDisableSleep() {
  auto inhibitors = loginManager_->listInhibitors();
  if (!inhibitors) return std::nullopt;
  return ownLidBlockIn(*inhibitors);
}

void PortableModeController::mentionOtherLidBlockers(const std::vector<Inhibitor>& inhibitors) {
  for (const Inhibitor& i : inhibitors) {
    if (blocksLid(i) && !isOurs(i)) {
      qCInfo(log_, "lid switch also blocked by another program: %s (pid %u, %s)", i.who.c_str(), i.pid,
             i.why.c_str());
    }
  }
}

std::optional<PortableError> PortableModeController::runPmsetWithAdmin(int value) {
  if (value == 0) {
    // Value 0 never returns an error here; it only calls release().
    inhibitor_.release();
    return std::nullopt;
  }
  // A repeated 1 while a lock is held does nothing, so there is no second inhibitor and no second
  // prompt.
  if (inhibitor_.held()) return std::nullopt;
  auto taken = loginManager_->inhibit({kInhibitWhat, kInhibitWho, kInhibitWhy, kInhibitMode});
  if (!taken) return PortableError{PortableError::Kind::pmsetFailed, taken.error()};
  inhibitor_ = std::move(*taken);
  return std::nullopt;
}

void PortableModeController::syncStateFromSystem() {
  auto inhibitors = loginManager_->listInhibitors();
  // A failed listing counts as off here, whereas readDisableSleep() reports nothing in that case.
  const bool value = inhibitors && ownLidBlockIn(*inhibitors);
  {
    std::lock_guard guard(lock_);
    enabled_ = value;
    pendingPermission_ = false;
  }
  qCInfo(log_, "state synced from system: %s", value ? "true" : "false");
  if (inhibitors) mentionOtherLidBlockers(*inhibitors);
}

std::optional<PortableError> PortableModeController::enter() {
  std::lock_guard guard(lock_);
  if (enabled_) return std::nullopt;
  // Comparing with true excludes both false and an unanswered query, so only a confirmed own lock
  // skips the prompt.
  if (readDisableSleep() == true) {
    enabled_ = true;
    pendingPermission_ = false;
    qCInfo(log_, "entered (disablesleep already=1, no prompt)");
    return std::nullopt;
  }
  if (auto error = runPmsetWithAdmin(1)) {
    // A refused or cancelled polkit prompt arrives here as an error; enabled_ stays false and
    // pendingPermission_ is set.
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
  // enabled() takes lock_ itself, so it is read before the guarded block below rather than inside
  // it.
  if (!enabled()) return;
  // Only a confirmed absence skips the release; when logind cannot be asked (nullopt), the release
  // still runs.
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

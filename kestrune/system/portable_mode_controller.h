#pragma once
// Portable mode: keeps the machine awake with the lid closed by holding a logind "block"
// inhibitor on the lid switch, sleep and idle. The operation and log names keep the wording of
// the host's other platform (a pmset "disablesleep" switch); here value 1 takes the inhibitor
// and value 0 releases it. logind ends an inhibitor when its holder exits, so unlike a system
// setting nothing survives the process.
//
// Threading: enter() and exit() block (polkit may ask for a password) and are meant for a
// background task; syncStateFromSystem() and forceResetOnShutdown() run on the main thread.
// `lock` guards both flags for the whole of enter() and exit().
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/system/inhibitor_lock.h"
#include "kestrune/system/login_manager.h"

class QLoggingCategory;

namespace kestrune {

struct PortableError {
  enum class Kind { pmsetFailed };
  Kind kind = Kind::pmsetFailed;
  std::string detail;

  // "pmset admin failed: " + detail.
  std::string description() const;
};

class PortableModeController {
 public:
  // Lid switch, sleep and idle, blocking (not merely delaying) each.
  static constexpr const char* kInhibitWhat = "handle-lid-switch:sleep:idle";
  static constexpr const char* kInhibitMode = "block";
  static constexpr const char* kInhibitWho = "Orvane";
  static constexpr const char* kInhibitWhy = "Portable mode: stay awake with the lid closed";

  // logind on the system bus; the update-relaunch flag of UpdateRelaunch.
  PortableModeController();
  // `updateRelaunchInProgress` is read once, at forceResetOnShutdown().
  PortableModeController(std::shared_ptr<LoginManager> loginManager,
                         std::function<bool()> updateRelaunchInProgress);
  ~PortableModeController();
  PortableModeController(const PortableModeController&) = delete;
  PortableModeController& operator=(const PortableModeController&) = delete;

  void syncStateFromSystem();
  // Nothing on success.
  std::optional<PortableError> enter();
  std::optional<PortableError> exit();
  void forceResetOnShutdown();

  // Read under `lock`: blocks while enter() or exit() is waiting for a password.
  bool enabled() const;
  // Readable without the lock once the toggle's task has finished.
  bool pendingPermission() const { return pendingPermission_.load(); }
  // Whether this process holds its own inhibitor.
  bool holdsInhibitor() const;

  // Whether logind lists this process's own "block" inhibitor on the lid switch; nothing when
  // logind cannot be asked. Another program's lock never counts: it may be dropped at any
  // moment, and then the lid would suspend the machine under a switch that shows "on".
  std::optional<bool> readDisableSleep();

 private:
  // 1 takes this process's inhibitor, 0 releases it.
  std::optional<PortableError> runPmsetWithAdmin(int value);
  // Names the other programs that block the lid switch, for the log; they are not ours.
  void mentionOtherLidBlockers(const std::vector<Inhibitor>& inhibitors);

  const QLoggingCategory& log_;
  std::shared_ptr<LoginManager> loginManager_;
  std::function<bool()> updateRelaunchInProgress_;

  mutable std::mutex lock_;
  bool enabled_ = false;                        // guarded by lock_
  std::atomic<bool> pendingPermission_{false};  // written under lock_
  InhibitorLock inhibitor_;                     // guarded by lock_ (also read at shutdown)
};

}  // namespace kestrune

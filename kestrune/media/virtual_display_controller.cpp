/*
 * Applies the controller's rule using the platform display list and the virtual-display shim.
 * Every public call holds lock_. reconcile counts the real active displays and then creates or
 * destroys the virtual display; create gives the new display a fresh serial and mirrors it with an
 * active primary.
 */
#include "kestrune/media/virtual_display_controller.h"

#include <chrono>

#include "kestrune/media/display_manager.h"
#include "kestrune/shims/virtual_display_shim.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {
namespace {

const QLoggingCategory& log() { return tolvek::TVKLog::logger("virtual-display"); }

// Active displays other than our own virtual one; a failed query counts as none.
long realActiveDisplayCount(const std::optional<std::vector<DisplayManager::PlatformDisplay>>& displays) {
  if (!displays) return 0;
  const uint32_t virtualID = KTNVirtualDisplayCurrentID();
  long count = 0;
  for (const auto& d : *displays) {
    // The virtual display itself is excluded, so it never counts toward keeping itself alive.
    if (d.active && d.id != 0 && d.id != virtualID) ++count;
  }
  return count;
}

}  // namespace

void VirtualDisplayController::reconcile(bool remoteDesktopEnabled) {
  std::lock_guard guard(lock_);
  // The flag is set before the attempt, so removal of a leftover display is tried only on the
  // first reconcile, whatever the outcome.
  if (!leftoverChecked_) {
    leftoverChecked_ = true;
    if (KTNVirtualDisplayRemoveLeftover(kName))
      qCInfo(log(), "virtual display left by an earlier run removed");
  }
  const long real = realActiveDisplayCount(DisplayManager::platformDisplays());
  const bool active = KTNVirtualDisplayIsActive();
  // Remote access on with no real display creates one if absent. Any other combination destroys an
  // existing one, and does nothing when none exists.
  if (remoteDesktopEnabled && real == 0) {
    if (!active) create();
  } else if (active) {
    KTNVirtualDisplayDestroy();
    qCInfo(log(), "virtual display torn down (real=%ld rdp=%s)", real,
           remoteDesktopEnabled ? "true" : "false");
  }
}

void VirtualDisplayController::destroyIfActive() {
  std::lock_guard guard(lock_);
  if (KTNVirtualDisplayIsActive()) KTNVirtualDisplayDestroy();
}

void VirtualDisplayController::create() {
  // The serial comes from wall-clock nanoseconds, so successive creations get different values.
  const auto serial = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count());
  char error[256] = {};
  const uint32_t id = KTNVirtualDisplayCreate(kWidth, kHeight, serial, kName, error, sizeof error);
  // An id of 0 is failure. The error buffer is zero-filled, so an empty message is logged as
  // "unknown".
  if (id == 0) {
    qCCritical(log(), "virtual display create failed: %s", error[0] ? error : "unknown");
    return;
  }
  qCInfo(log(), "virtual display created id=%u", id);

  // The main display: the primary monitor, if any is marked so.
  uint32_t main = 0;
  bool mainActive = false;
  if (auto displays = DisplayManager::platformDisplays()) {
    for (const auto& d : *displays) {
      if (d.isPrimary) {
        main = d.id;
        mainActive = d.active;
        break;
      }
    }
  }
  // Mirroring is tried only with an active primary other than the new display itself; if it fails,
  // the display stays standalone.
  if (main != 0 && main != id && mainActive) {
    if (KTNConfigureMirror(id, main)) {
      qCInfo(log(), "virtual display mirrored with main %u", main);
    } else {
      qCInfo(log(), "virtual display mirror failed; running standalone");
    }
  }
}

}  // namespace kestrune

/*
 * A process-wide atomic flag shared by markInProgress() and inProgress(); nothing here clears it.
 */
#include "kestrune/system/update_relaunch.h"

#include <atomic>

namespace kestrune {

namespace {
std::atomic<bool> relaunching{false};
}

bool UpdateRelaunch::inProgress() { return relaunching.load(); }

void UpdateRelaunch::markInProgress() { relaunching.store(true); }

}  // namespace kestrune

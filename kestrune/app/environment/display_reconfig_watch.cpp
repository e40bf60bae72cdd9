/*
 * Wraps DisplayReconfigWatcher as the session's ReconfigWatcher. The change callback is given at
 * construction, and watching begins through start().
 */
#include "kestrune/app/environment/display_reconfig_watch.h"

#include "kestrune/media/display_reconfig_watcher.h"

namespace kestrune {

DisplayReconfigWatch::DisplayReconfigWatch(std::function<void()> onChange)
    : watcher_(DisplayReconfigWatcher::create(std::move(onChange))) {}

DisplayReconfigWatch::~DisplayReconfigWatch() = default;

void DisplayReconfigWatch::start() { watcher_->start(); }

}  // namespace kestrune

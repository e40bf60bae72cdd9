#pragma once
// The session's display-change notice, from the X11 DisplayReconfigWatcher (0.4 s debounce).
#include <functional>
#include <memory>

#include "kestrune/session/reconfig_watcher.h"

namespace kestrune {

class DisplayReconfigWatcher;

class DisplayReconfigWatch final : public ReconfigWatcher {
 public:
  explicit DisplayReconfigWatch(std::function<void()> onChange);
  ~DisplayReconfigWatch() override;

  void start() override;

 private:
  std::shared_ptr<DisplayReconfigWatcher> watcher_;
};

}  // namespace kestrune

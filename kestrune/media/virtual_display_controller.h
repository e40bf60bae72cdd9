#pragma once
// Keeps the host's virtual display ("Orvane Portable", 1920x1080) in line with the situation:
// it exists exactly while remote access is on and no real display is active, so there is
// always something to capture.
#include <cstdint>
#include <mutex>

namespace kestrune {

class VirtualDisplayController {
 public:
  static constexpr uint32_t kWidth = 1920;
  static constexpr uint32_t kHeight = 1080;
  static constexpr const char* kName = "Orvane Portable";

  // Creates the virtual display when `remoteDesktopEnabled` and no real display is active;
  // otherwise removes one that exists. Called at session start (true), stop (false) and after
  // every display reconfiguration (the session's running state). The first call also removes
  // a display that an earlier, killed run left behind.
  void reconcile(bool remoteDesktopEnabled);

  // Removes an existing virtual display under the lock (application termination).
  void destroyIfActive();

  // Serialises every create, destroy and check of the process-wide virtual display.
  std::mutex& lock() { return lock_; }

 private:
  void create();  // lock held

  std::mutex lock_;
  bool leftoverChecked_ = false;  // guarded by lock_
};

}  // namespace kestrune

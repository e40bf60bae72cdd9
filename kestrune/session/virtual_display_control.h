#pragma once
// Keeps the host's own virtual display in step with the session: present only while remote
// connection is on and no physical display is active.
namespace kestrune {

class VirtualDisplayControl {
 public:
  virtual ~VirtualDisplayControl() = default;
  virtual void reconcile(bool remoteDesktopEnabled) = 0;
  // Application termination: removes the virtual display if one exists.
  virtual void destroyIfActive() = 0;
};

}  // namespace kestrune

#pragma once
// The session's virtual display, kept by the VirtualDisplayController (a RandR monitor).
#include "kestrune/media/virtual_display_controller.h"
#include "kestrune/session/virtual_display_control.h"

namespace kestrune {

class VirtualDisplayControlX11 final : public VirtualDisplayControl {
 public:
  void reconcile(bool remoteDesktopEnabled) override { controller_.reconcile(remoteDesktopEnabled); }
  void destroyIfActive() override { controller_.destroyIfActive(); }

 private:
  VirtualDisplayController controller_;
};

}  // namespace kestrune

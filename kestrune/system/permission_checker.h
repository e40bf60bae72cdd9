#pragma once
// The two permissions the host needs, checked without prompting: reading the display's pixels
// (screen recording) and posting synthetic input (accessibility). On X11 neither is granted by
// the user; they hold when the server lets us capture (SHM or GetImage) and offers XTEST.
#include <memory>
#include <string>

namespace kestrune {

class PermissionChecker {
 public:
  virtual ~PermissionChecker() = default;

  // Checks against the X server named `displayName` (empty: $DISPLAY); the connection is made on
  // first use and again after it breaks (permission_checker_x11.cpp). Main thread only.
  static std::unique_ptr<PermissionChecker> forDisplay(std::string displayName = {});

  virtual bool screenCaptureAccess() = 0;
  virtual bool accessibilityTrusted() = 0;
};

}  // namespace kestrune

#pragma once
// The Permissions tab: screen recording and accessibility (a green badge when granted, an
// "Allow" button otherwise), the privacy summary and the diagnostics consent.
#include "kestrune/ui/common/ui_context.h"

class QWidget;

namespace kestrune {

class PermissionsTab {
 public:
  PermissionsTab() = delete;

  // Object names: the trailing control of each permission row, and the consent switch.
  static constexpr const char* kScreen = "screenRecordingStatus";
  static constexpr const char* kAccessibility = "accessibilityStatus";
  static constexpr const char* kDiagnostics = "diagnosticsSwitch";

  static QWidget* build(const UiContext& context, QWidget* parent);
};

}  // namespace kestrune

#pragma once
// The crash-diagnostics consent switch of the settings and onboarding windows, read and written
// in the application's preferences under Diagnostics' key (absent = granted).
class QSettings;

namespace kestrune {

class DiagnosticsConsent {
 public:
  DiagnosticsConsent() = delete;

  static bool isEnabled(QSettings& settings);
  static void store(QSettings& settings, bool enabled);
};

}  // namespace kestrune

#pragma once
// What every window of the interface reads and writes: the application state, the string store
// and the preferences ("languageCode", "ktn.diagnosticsEnabled", "ktn.hasCompletedOnboarding").
// All three outlive the windows.
class QSettings;

namespace kestrune {

class AppState;
class L10n;

struct UiContext {
  AppState& state;
  L10n& l10n;
  QSettings& settings;
};

}  // namespace kestrune

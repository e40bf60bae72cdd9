#pragma once
// What every window of the interface reads and writes: the application state, the string store
// and the preferences ("languageCode", "ktn.diagnosticsEnabled", "ktn.hasCompletedOnboarding").
// All three outlive the windows.
#include <QString>

#include "kestrune/ui/l10n/l10n.h"

class QSettings;

namespace kestrune {

class AppState;

struct UiContext {
  AppState& state;
  L10n& l10n;
  QSettings& settings;

  // The text of `key` in the current language.
  QString text(const char* key) const { return l10n.string(QString::fromLatin1(key)); }
  AppLanguage language() const { return l10n.language(); }
};

}  // namespace kestrune

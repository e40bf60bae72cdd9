#include "kestrune/ui/common/diagnostics_consent.h"

#include <QSettings>

#include "kestrune/system/diagnostics.h"

namespace kestrune {

bool DiagnosticsConsent::isEnabled(QSettings& settings) {
  // Diagnostics owns the rule for an absent or odd value; it posts nothing from here.
  return Diagnostics(settings, {}, [](const auto&, const auto&) {}).isEnabled();
}

void DiagnosticsConsent::store(QSettings& settings, bool enabled) {
  settings.setValue(QLatin1String(Diagnostics::kConsentKey), enabled);
}

}  // namespace kestrune

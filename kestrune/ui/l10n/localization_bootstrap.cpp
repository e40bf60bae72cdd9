/*
 * Applies the stored language code to "AppleLanguages" and Qt's catalogue before the shared L10n
 * exists, then creates it. An empty stored value counts as no code.
 */
#include "kestrune/ui/l10n/localization_bootstrap.h"

#include <QSettings>
#include <optional>

#include "kestrune/ui/l10n/l10n.h"

namespace kestrune {

void LocalizationBootstrap::run() {
  QSettings settings;
  prepare(settings);
  L10n::shared();
}

void LocalizationBootstrap::prepare(QSettings& settings) {
  const QString code = settings.value(L10n::languageCodeKey).toString();
  L10n::overrideSystemLanguage(settings, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

}  // namespace kestrune

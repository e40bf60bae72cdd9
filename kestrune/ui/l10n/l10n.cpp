/*
 * Resolves the interface language from the stored code or the preferred languages, and looks texts
 * up with fallbacks. It also keeps "AppleLanguages" and Qt's own catalogue pointing at the same
 * known code. Construction and apply both call resolve and then syncSystemOverride, and only apply
 * emits languageChanged, only when the resolved language differs.
 */
#include "kestrune/ui/l10n/l10n.h"

#include <QSettings>

#include "kestrune/ui/l10n/framework_language.h"
#include "kestrune/ui/l10n/localization_tables.h"

namespace kestrune {
namespace {

std::optional<QString> storedCode(const QSettings& settings) {
  const QVariant value = settings.value(L10n::languageCodeKey);
  // A missing key gives nothing. A stored empty string, however, is returned as a present code;
  // fromCode finds no language for it, so it resolves like System Default.
  if (!value.isValid()) return std::nullopt;
  return value.toString();
}

}  // namespace

L10n& L10n::shared() {
  // A default-constructed QSettings takes its location from the application's name. That is why
  // the shared instance must not be created before that name is set.
  static L10n instance(std::make_unique<QSettings>(), &AppLanguage::preferredLanguages,
                       LocalizationTables::shared());
  return instance;
}

L10n::L10n(QSettings& settings, PreferredLanguages preferredLanguages, const LocalizationTables& tables,
           QObject* parent)
    : QObject(parent),
      settings_(settings),
      preferredLanguages_(std::move(preferredLanguages)),
      tables_(tables) {
  const std::optional<QString> code = storedCode(settings_);
  language_ = resolve(code);
  syncSystemOverride(code);
}

L10n::L10n(std::unique_ptr<QSettings> settings, PreferredLanguages preferredLanguages,
           const LocalizationTables& tables)
    : L10n(*settings, std::move(preferredLanguages), tables) {
  // The delegated constructor has already used this object through settings_. Moving the same
  // pointer into ownedSettings_ keeps that reference valid and ties the store's lifetime to this
  // instance.
  ownedSettings_ = std::move(settings);
}

L10n::~L10n() = default;

QString L10n::string(const QString& key) const {
  if (auto text = tables_.text(language_, key)) return *text;
  if (auto text = tables_.text(AppLanguage::en, key)) return *text;
  return key;
}

void L10n::apply(const std::optional<QString>& code) {
  const AppLanguage next = resolve(code);
  const bool changed = next != language_;
  language_ = next;
  // This runs even when the language is unchanged. For example, choosing "de" explicitly while
  // System Default already gives German still changes the stored override.
  syncSystemOverride(code);
  if (changed) emit languageChanged();
}

AppLanguage L10n::resolve(const std::optional<QString>& code) const {
  if (code) {
    if (auto language = AppLanguage::fromCode(*code)) return *language;
  }
  return AppLanguage::systemDefault(preferredLanguages_());
}

void L10n::syncSystemOverride(const std::optional<QString>& code) {
  std::optional<QString> known;
  // Unknown codes are dropped, so the override is cleared instead of forcing "AppleLanguages" and
  // Qt's catalogue to a code the interface cannot show.
  if (code && AppLanguage::fromCode(*code)) known = code;
  overrideSystemLanguage(settings_, known);
}

void L10n::overrideSystemLanguage(QSettings& settings, const std::optional<QString>& code) {
  if (code) {
    settings.setValue(appleLanguagesKey, QStringList{*code});
  } else {
    settings.remove(appleLanguagesKey);
  }
  // Writes the change to storage at once rather than at a later flush.
  settings.sync();
  FrameworkLanguage::setCode(code);
  FrameworkLanguage::installOnce();
}

}  // namespace kestrune

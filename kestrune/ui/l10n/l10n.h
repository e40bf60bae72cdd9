#pragma once
// The interface's string store: every visible text is looked up here by key, in the language the
// user chose or the one derived from the preferred languages. Views redraw on languageChanged.
// Texts are QString because they go straight into Qt widgets. Main thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "kestrune/ui/l10n/app_language.h"

class QSettings;

namespace kestrune {

class LocalizationTables;

class L10n : public QObject {
  Q_OBJECT

 public:
  using PreferredLanguages = std::function<QStringList()>;

  // The code chosen in the settings window; absent means "System Default".
  static constexpr const char* languageCodeKey = "languageCode";
  // The per-application language list, [code] while a language is chosen.
  static constexpr const char* appleLanguagesKey = "AppleLanguages";

  // The application's instance: default QSettings, the platform's preferred languages and the
  // built-in tables. Created on first use, once the application object exists and is named
  // (LocalizationBootstrap::run() makes that happen before any window is built).
  static L10n& shared();

  // An instance over the given store (which must outlive it), preferred-language source and tables.
  L10n(QSettings& settings, PreferredLanguages preferredLanguages, const LocalizationTables& tables,
       QObject* parent = nullptr);
  ~L10n() override;

  AppLanguage language() const { return language_; }

  // The text for key in the current language, else the English text, else the key itself.
  QString string(const QString& key) const;

  // Switches language; nothing or a code that names no language means "System Default", derived
  // again from the preferred languages now. The caller has already written or removed
  // "languageCode". Also points "AppleLanguages" and Qt's own texts at the same language.
  void apply(const std::optional<QString>& code);

  // Writes "AppleLanguages" = [code] and forces Qt's texts to code, or removes the key and leaves
  // Qt's texts to the system for nothing; then makes sure Qt's catalogue is installed.
  static void overrideSystemLanguage(QSettings& settings, const std::optional<QString>& code);

 signals:
  void languageChanged();

 private:
  L10n(std::unique_ptr<QSettings> settings, PreferredLanguages preferredLanguages,
       const LocalizationTables& tables);
  AppLanguage resolve(const std::optional<QString>& code) const;
  void syncSystemOverride(const std::optional<QString>& code);

  std::unique_ptr<QSettings> ownedSettings_;
  QSettings& settings_;
  PreferredLanguages preferredLanguages_;
  const LocalizationTables& tables_;
  AppLanguage language_ = AppLanguage::en;
};

}  // namespace kestrune

#pragma once
// The 14 interface languages. A class around the enumeration so that each case carries its code
// (the value stored under "languageCode"), its own name, and the mapping from the user's
// preferred languages.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace kestrune {

class AppLanguage {
 public:
  enum Value : unsigned char { en, ja, ko, zhHans, zhHant, de, fr, es, ptBR, ru, it, nl, pl, tr };
  static constexpr std::size_t count = 14;

  constexpr AppLanguage(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // "en", "ja", "zh-Hans", "pt-BR", …
  QString rawValue() const;
  // The language's own name for itself; never translated.
  QString displayName() const;

  // Exact raw values only: "zh-hans" or "pt" name no language.
  static std::optional<AppLanguage> fromCode(QStringView code);
  // In menu order.
  static const std::array<AppLanguage, count>& allCases();
  // The first preferred language (BCP 47 tags, most preferred first) that one of ours covers;
  // English when none does.
  static AppLanguage systemDefault(const QStringList& preferredLanguages);
  // The user's preferred languages as the platform reports them (QLocale::system().uiLanguages()).
  static QStringList preferredLanguages();

 private:
  Value value_;
};

}  // namespace kestrune

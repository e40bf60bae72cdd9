#pragma once
// Every interface text by language and key. The shared instance is built once, on first use,
// from the compiled-in tables; tests build their own to exercise the fallbacks.
#include <QHash>
#include <QString>
#include <array>
#include <optional>

#include "kestrune/ui/l10n/app_language.h"
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {

class LocalizationTables {
 public:
  using Table = QHash<QString, QString>;

  // Indexed by AppLanguage.
  explicit LocalizationTables(std::array<Table, AppLanguage::count> tables);

  // The built-in tables (Strings::en … Strings::tr). Thread-safe; never changes.
  static const LocalizationTables& shared();
  static Table toTable(StringTable entries);

  const Table& table(AppLanguage language) const { return tables_[language]; }
  std::optional<QString> text(AppLanguage language, const QString& key) const;

 private:
  std::array<Table, AppLanguage::count> tables_;
};

}  // namespace kestrune

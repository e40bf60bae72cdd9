/*
 * Holds one QHash per language, built from the compiled-in entry spans. Lookups report a missing
 * key as nothing, so callers can fall back.
 */
#include "kestrune/ui/l10n/localization_tables.h"

namespace kestrune {

LocalizationTables::LocalizationTables(std::array<Table, AppLanguage::count> tables)
    : tables_(std::move(tables)) {}

const LocalizationTables& LocalizationTables::shared() {
  // A static local is initialised once and thread-safely, so concurrent first calls still build
  // the tables only once.
  static const LocalizationTables instance = [] {
    std::array<Table, AppLanguage::count> tables;
    for (AppLanguage language : AppLanguage::allCases()) tables[language] = toTable(Strings::of(language));
    return LocalizationTables(std::move(tables));
  }();
  return instance;
}

LocalizationTables::Table LocalizationTables::toTable(StringTable entries) {
  Table table;
  table.reserve(qsizetype(entries.size()));
  for (const StringEntry& entry : entries) {
    // A repeated key overwrites the earlier text, so the last entry wins.
    table.insert(QString::fromUtf8(entry.key), QString::fromUtf8(entry.text));
  }
  return table;
}

std::optional<QString> LocalizationTables::text(AppLanguage language, const QString& key) const {
  const Table& t = tables_[language];
  if (auto it = t.constFind(key); it != t.cend()) return *it;
  return std::nullopt;
}

}  // namespace kestrune

/*
 * Maps between the fourteen interface languages, their stored codes and own names, and the
 * platform's preferred-language tags. kInfo supplies the code and the name by enum index. fromCode
 * and allCases walk the enum cases. systemDefault passes each preferred tag to languageForEntry,
 * which lowercases the tag and tries the prefix tables in a fixed order, with Chinese decided in
 * between. The first entry that any rule matches decides the result, and with no match the result
 * is English.
 */
#include "kestrune/ui/l10n/app_language.h"

#include <QLocale>

namespace kestrune {
namespace {

struct LanguageInfo {
  const char* code;
  const char* name;
};

// Indexed by AppLanguage::Value.
constexpr std::array<LanguageInfo, AppLanguage::count> kInfo = {{
    {"en", "English"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"es", "Español"},
    {"pt-BR", "Português (Brasil)"},
    {"ru", "Русский"},
    {"it", "Italiano"},
    {"nl", "Nederlands"},
    {"pl", "Polski"},
    {"tr", "Türkçe"},
}};

// Languages recognised by the start of a preferred-language entry, in the order they are tried.
// Chinese is decided separately by its script or region.
struct Prefix {
  const char* prefix;
  AppLanguage::Value language;
};
constexpr Prefix kBeforeChinese[] = {{"ja", AppLanguage::ja}, {"ko", AppLanguage::ko}};
// Prefixes are matched with startsWith against the lowercased entry, so "pt" covers both "pt-br"
// and "pt-pt", and both map to ptBR.
constexpr Prefix kAfterChinese[] = {
    {"de", AppLanguage::de}, {"fr", AppLanguage::fr}, {"es", AppLanguage::es}, {"pt", AppLanguage::ptBR},
    {"ru", AppLanguage::ru}, {"it", AppLanguage::it}, {"nl", AppLanguage::nl}, {"pl", AppLanguage::pl},
    {"tr", AppLanguage::tr}, {"en", AppLanguage::en},
};

template <std::size_t N>
std::optional<AppLanguage> matchPrefix(const QString& entry, const Prefix (&table)[N]) {
  for (const Prefix& p : table) {
    if (entry.startsWith(QLatin1String(p.prefix))) return AppLanguage(p.language);
  }
  return std::nullopt;
}

std::optional<AppLanguage> languageForEntry(const QString& rawEntry) {
  // Qt reports tags such as "zh-Hant-TW". Lowercasing lets the lowercase prefixes and the script
  // or region markers match whatever the case of the tag.
  const QString entry = rawEntry.toLower();
  if (auto found = matchPrefix(entry, kBeforeChinese)) return found;
  if (entry.startsWith(QLatin1String("zh"))) {
    // Any zh tag containing one of these markers anywhere is Traditional: "zh-hant-tw" and "zh-hk"
    // both give zhHant. Every other zh tag, including bare "zh" and "zh-cn", is Simplified.
    for (const char* traditional : {"hant", "tw", "hk", "mo"}) {
      if (entry.contains(QLatin1String(traditional))) return AppLanguage::zhHant;
    }
    return AppLanguage::zhHans;
  }
  return matchPrefix(entry, kAfterChinese);
}

}  // namespace

// value_ indexes kInfo directly, so kInfo's order must match the Value enumeration.
QString AppLanguage::rawValue() const { return QString::fromLatin1(kInfo[value_].code); }

QString AppLanguage::displayName() const { return QString::fromUtf8(kInfo[value_].name); }

std::optional<AppLanguage> AppLanguage::fromCode(QStringView code) {
  for (AppLanguage language : allCases()) {
    // The comparison is exact and case-sensitive against the stored code.
    if (code == QLatin1String(kInfo[language].code)) return language;
  }
  return std::nullopt;
}

const std::array<AppLanguage, AppLanguage::count>& AppLanguage::allCases() {
  // Listed in enum order, so allCases()[i] is Value i. LocalizationTables::shared relies on this
  // when it fills each slot.
  static const std::array<AppLanguage, count> cases = {en, ja,   ko, zhHans, zhHant, de, fr,
                                                       es, ptBR, ru, it,     nl,     pl, tr};
  return cases;
}

AppLanguage AppLanguage::systemDefault(const QStringList& preferredLanguages) {
  for (const QString& entry : preferredLanguages) {
    // Entries are tried most preferred first. A tag that no rule covers is skipped rather than
    // treated as English, so ["sv", "de-AT"] gives de.
    if (auto language = languageForEntry(entry)) return *language;
  }
  return en;
}

QStringList AppLanguage::preferredLanguages() { return QLocale::system().uiLanguages(); }

}  // namespace kestrune

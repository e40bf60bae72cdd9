#include "kestrune/ui/l10n/strings.h"

namespace kestrune {

// Returns the compiled-in table for a language; the switch has a case for every enum value.
StringTable Strings::of(AppLanguage language) {
  switch (language) {
    case AppLanguage::en:
      return en;
    case AppLanguage::ja:
      return ja;
    case AppLanguage::ko:
      return ko;
    case AppLanguage::zhHans:
      return zhHans;
    case AppLanguage::zhHant:
      return zhHant;
    case AppLanguage::de:
      return de;
    case AppLanguage::fr:
      return fr;
    case AppLanguage::es:
      return es;
    case AppLanguage::ptBR:
      return ptBR;
    case AppLanguage::ru:
      return ru;
    case AppLanguage::it:
      return it;
    case AppLanguage::nl:
      return nl;
    case AppLanguage::pl:
      return pl;
    case AppLanguage::tr:
      return tr;
  }
  // Reached only for a value outside the enumeration, such as one cast from an out-of-range
  // number; English is returned then.
  return en;
}

}  // namespace kestrune

#pragma once
// The interface texts as compiled-in tables, one per language and source file. Each entry is a
// key and its UTF-8 text; every table holds exactly the keys of the English one.
#include <span>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

struct StringEntry {
  const char* key;
  const char* text;
};

using StringTable = std::span<const StringEntry>;

struct Strings {
  static const StringTable en;
  static const StringTable ja;
  static const StringTable ko;
  static const StringTable zhHans;
  static const StringTable zhHant;
  static const StringTable de;
  static const StringTable fr;
  static const StringTable es;
  static const StringTable ptBR;
  static const StringTable ru;
  static const StringTable it;
  static const StringTable nl;
  static const StringTable pl;
  static const StringTable tr;

  static StringTable of(AppLanguage language);
};

}  // namespace kestrune

/*
 * Checks the built-in string tables as data. Strings::of gives a language's raw entries in order,
 * which is where duplicates and missing keys show. LocalizationTables::shared().text looks a key
 * up by language and serves the comparisons across languages. English is the reference: every
 * table must have exactly its keys, and translations must keep its product name, ellipses, percent
 * signs and the grant button's label without repeating its text.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include "kestrune/ui/l10n/localization_tables.h"
#include "kestrune/ui/l10n/strings.h"

using kestrune::AppLanguage;
using kestrune::LocalizationTables;
using kestrune::StringEntry;
using kestrune::Strings;

namespace {

QStringList keysOf(AppLanguage language) {
  QStringList keys;
  for (const StringEntry& entry : Strings::of(language)) keys << QString::fromUtf8(entry.key);
  return keys;
}

QString text(AppLanguage language, const char* key) {
  // A key with no text in that language becomes an empty QString, so comparisons against it fail
  // instead of crashing.
  return LocalizationTables::shared().text(language, QString::fromLatin1(key)).value_or(QString());
}

TEST(StringTablesTest, EveryTableHasExactlyTheEnglishKeysAndNoEmptyText) {
  const QStringList englishKeys = keysOf(AppLanguage::en);
  const QSet<QString> english(englishKeys.begin(), englishKeys.end());
  // Comparing the set's size with the list's catches duplicates, which the set alone would merge
  // away.
  ASSERT_EQ(english.size(), englishKeys.size()) << "duplicate key in the English table";

  for (AppLanguage language : AppLanguage::allCases()) {
    SCOPED_TRACE(language.rawValue().toStdString());
    const QStringList keys = keysOf(language);
    const QSet<QString> set(keys.begin(), keys.end());
    EXPECT_EQ(set.size(), keys.size()) << "duplicate key";
    // QSet's minus operator keeps the keys found on one side only, and each is reported on its
    // own.
    for (const QString& key : english - set) ADD_FAILURE() << "missing " << key.toStdString();
    for (const QString& key : set - english) ADD_FAILURE() << "extra " << key.toStdString();
    for (const StringEntry& entry : Strings::of(language)) {
      const QString value = QString::fromUtf8(entry.text);
      EXPECT_FALSE(value.trimmed().isEmpty()) << entry.key;
      EXPECT_EQ(value, value.trimmed()) << entry.key;
      // QString::fromUtf8 turns invalid byte sequences into U+FFFD, so its presence flags broken
      // source text.
      EXPECT_FALSE(value.contains(QChar::ReplacementCharacter)) << entry.key << " is not valid UTF-8";
    }
  }
}

TEST(StringTablesTest, EnglishTextsWithTypographicCharacters) {
  EXPECT_EQ(
      text(AppLanguage::en, "perm.footer"),
      QString::fromUtf8("Pressing “Allow” opens the macOS permission dialog. Once granted, it is applied "
                        "automatically (this may take a few seconds)."));
  EXPECT_EQ(text(AppLanguage::en, "menu.pairing"), QString::fromUtf8("Pairing…"));
  EXPECT_EQ(text(AppLanguage::en, "onb.waiting"),
            QString::fromUtf8("Waiting for permission — continues automatically once both are granted"));
  // The display name keeps a straight apostrophe, while the other texts use typographic quotes, an
  // ellipsis character and an em dash.
  EXPECT_EQ(text(AppLanguage::en, "pair.displayName"), "This Mac's display name");
}

// Translations keep what the English text relies on: the product name, the ellipsis of items that
// open a window, and the quoted name of the "Allow" button as that button is labelled.
TEST(StringTablesTest, TranslationsKeepNamesEllipsesAndTheButtonLabel) {
  for (AppLanguage language : AppLanguage::allCases()) {
    SCOPED_TRACE(language.rawValue().toStdString());
    for (const StringEntry& entry : Strings::en) {
      const QString english = QString::fromUtf8(entry.text);
      const QString translated = text(language, entry.key);
      if (english.contains("Orvane")) {
        EXPECT_TRUE(translated.contains("Orvane")) << entry.key;
      }
      if (english.endsWith(QChar(0x2026))) {
        EXPECT_TRUE(translated.endsWith(QChar(0x2026))) << entry.key;
      }
      // Percent signs are counted, so a translation that drops or adds a placeholder fails.
      EXPECT_EQ(translated.count(u'%'), english.count(u'%')) << entry.key;
    }
    // The footer must quote the grant button's own label in the same language, as the English
    // footer quotes "Allow".
    EXPECT_TRUE(text(language, "perm.footer").contains(text(language, "common.grant")));
  }
}

// Guards against English left in a table: texts in non-Latin scripts all carry their script, and
// a Latin-script translation equals the English text only where the word is the same.
TEST(StringTablesTest, NoEnglishLeftInTranslations) {
  for (AppLanguage language :
       {AppLanguage::ja, AppLanguage::ko, AppLanguage::zhHans, AppLanguage::zhHant, AppLanguage::ru}) {
    SCOPED_TRACE(language.rawValue().toStdString());
    for (const StringEntry& entry : Strings::of(language)) {
      const QString value = QString::fromUtf8(entry.text);
      // Any code point from U+0400 upward counts, which takes in Cyrillic and the CJK blocks but
      // no ASCII or Latin-1 letter, so a text written wholly in Latin script fails.
      EXPECT_TRUE(std::any_of(value.begin(), value.end(), [](QChar c) { return c.unicode() >= 0x0400; }))
          << entry.key << ": " << entry.text;
    }
  }
  // Entries read "language:key"; these three translations are allowed to equal the English word.
  const QSet<QString> sameWord = {"es:tab.general", "it:priv.title", "nl:priv.title"};
  for (AppLanguage language : AppLanguage::allCases()) {
    if (language == AppLanguage::en) continue;
    for (const StringEntry& entry : Strings::en) {
      const QString id = language.rawValue() + ":" + entry.key;
      if (sameWord.contains(id)) continue;
      EXPECT_NE(text(language, entry.key), QString::fromUtf8(entry.text)) << id.toStdString();
    }
  }
}

}  // namespace

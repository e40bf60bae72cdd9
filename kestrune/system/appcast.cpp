/*
 * Reads a Sparkle-style RSS update feed into release items and orders version strings.
 * parseAppcast walks rss, then channel, then item elements with one QXmlStreamReader, handing each
 * item to readItem, which leaves the reader on the item's end tag; items without a version are
 * dropped. newest() picks the highest item through compareVersions, which splits each version into
 * runs of digits, single periods and other text and compares them run by run.
 */
#include "kestrune/system/appcast.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <cctype>

namespace kestrune {

namespace {

std::string text(QStringView s) { return s.trimmed().toString().toStdString(); }

// Reads the children of one <item> until its end tag. Attributes of the first enclosure that has
// them win; the sparkle:version and sparkle:shortVersionString elements and <link> are only
// fallbacks, applied after the loop, so an enclosure beats them wherever it appears in the item.
AppcastItem readItem(QXmlStreamReader& r) {
  AppcastItem item;
  std::string elementVersion, elementShort, link;
  while (r.readNextStartElement()) {
    const QStringView name = r.qualifiedName();
    if (name == u"enclosure") {
      const QXmlStreamAttributes a = r.attributes();
      if (item.version.empty()) item.version = text(a.value(QLatin1String("sparkle:version")));
      if (item.shortVersion.empty())
        item.shortVersion = text(a.value(QLatin1String("sparkle:shortVersionString")));
      if (item.downloadUrl.empty()) item.downloadUrl = text(a.value(QLatin1String("url")));
      r.skipCurrentElement();
    } else if (name == u"title") {
      item.title = text(r.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"link") {
      link = text(r.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"sparkle:releaseNotesLink") {
      item.releaseNotesUrl = text(r.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"sparkle:version") {
      elementVersion = text(r.readElementText(QXmlStreamReader::SkipChildElements));
    } else if (name == u"sparkle:shortVersionString") {
      elementShort = text(r.readElementText(QXmlStreamReader::SkipChildElements));
    } else {
      r.skipCurrentElement();
    }
  }
  if (item.version.empty()) item.version = elementVersion;
  if (item.shortVersion.empty()) item.shortVersion = elementShort;
  if (item.releaseNotesUrl.empty()) item.releaseNotesUrl = link;
  return item;
}

enum class Part { number, period, text };

struct Token {
  Part part;
  std::string_view value;
};

Part partOf(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return Part::number;
  if (c == '.') return Part::period;
  return Part::text;
}

// Splits into maximal runs of one kind, except periods, which each stand alone: "1.10b2" gives 1,
// ., 10, b, 2.
std::vector<Token> tokenize(std::string_view v) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < v.size()) {
    const Part p = partOf(v[i]);
    size_t j = i + 1;
    // Every period is a part of its own, so "1..2" does not equal "1.2".
    if (p != Part::period) {
      while (j < v.size() && partOf(v[j]) == p) ++j;
    }
    out.push_back({p, v.substr(i, j - i)});
    i = j;
  }
  return out;
}

// Compares digit runs as numbers of any length without converting them. Leading zeros go, keeping
// one digit, so "000" becomes "0". Then the shorter run is smaller, and equal lengths compare as
// text, so "007" < "10" because "7" is shorter.
int compareNumbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Rank when parts of different kinds meet at the same place: a number or period beats text
// ("1.0.1" > "1.0b1").
int rank(Part p) { return p == Part::text ? 0 : (p == Part::period ? 1 : 2); }

bool isZeroNumber(std::string_view v) { return v.find_first_not_of('0') == std::string_view::npos; }

}  // namespace

// Strict > keeps the earliest of equal versions.
std::optional<AppcastItem> Appcast::newest() const {
  const AppcastItem* best = nullptr;
  for (const AppcastItem& item : items) {
    if (!best || compareVersions(item.version, best->version) > 0) best = &item;
  }
  if (!best) return std::nullopt;
  return *best;
}

tolvek::Result<Appcast> parseAppcast(std::string_view xml) {
  // fromRawData does not copy, so the reader reads `xml` in place, and it is used only within this
  // call. Namespace processing is off, so names are compared with their prefix as written.
  QXmlStreamReader r(QByteArray::fromRawData(xml.data(), qsizetype(xml.size())));
  r.setNamespaceProcessing(false);
  if (!r.readNextStartElement()) {
    return tolvek::Result<Appcast>::failure(r.hasError() ? r.errorString().toStdString() : "empty document");
  }
  if (r.qualifiedName() != u"rss") return tolvek::Result<Appcast>::failure("not an RSS feed");

  Appcast cast;
  while (r.readNextStartElement()) {
    if (r.qualifiedName() != u"channel") {
      r.skipCurrentElement();
      continue;
    }
    while (r.readNextStartElement()) {
      if (r.qualifiedName() != u"item") {
        r.skipCurrentElement();
        continue;
      }
      AppcastItem item = readItem(r);
      if (!item.version.empty()) cast.items.push_back(std::move(item));
    }
  }
  // Trailing content must be well-formed too.
  while (!r.atEnd()) r.readNext();
  // A feed cut off mid-document yields PrematureEndOfDocumentError, which is reported as an early
  // end without a line number; any other error carries the reader's line.
  if (r.hasError() && r.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
    return tolvek::Result<Appcast>::failure("line " + std::to_string(r.lineNumber()) + ": " +
                                            r.errorString().toStdString());
  }
  if (r.hasError()) return tolvek::Result<Appcast>::failure("the document ends early");
  return cast;
}

int compareVersions(std::string_view a, std::string_view b) {
  const std::vector<Token> x = tokenize(a);
  const std::vector<Token> y = tokenize(b);
  const size_t common = std::min(x.size(), y.size());
  for (size_t i = 0; i < common; ++i) {
    // Different kinds at the same place decide at once by rank: "1.0b1" against "1.0.1" meets b
    // (text) against a period at the fourth run and is lower.
    if (x[i].part != y[i].part) return rank(x[i].part) < rank(y[i].part) ? -1 : 1;
    int c = 0;
    if (x[i].part == Part::number) {
      c = compareNumbers(x[i].value, y[i].value);
    } else if (x[i].part == Part::text) {
      const int t = x[i].value.compare(y[i].value);
      c = t < 0 ? -1 : (t > 0 ? 1 : 0);
    }
    if (c != 0) return c;
  }
  // One is the other plus more parts: zeros and periods add nothing ("1.2" == "1.2.0"); text
  // first marks a pre-release of the shorter one; a number marks a later release.
  const std::vector<Token>& longer = x.size() > y.size() ? x : y;
  // Sign of the result when the longer side's extra parts make it higher; it is flipped for text.
  // "1.0-rc1" against "1.0": after the three shared runs x has "-rc", which is text, so the result
  // is -1. Against "1.0.1", the period is skipped and the nonzero 1 gives 1.
  const int longerSign = x.size() > y.size() ? 1 : -1;
  for (size_t i = common; i < longer.size(); ++i) {
    const Token& t = longer[i];
    if (t.part == Part::period || (t.part == Part::number && isZeroNumber(t.value))) continue;
    return t.part == Part::text ? -longerSign : longerSign;
  }
  return 0;
}

}  // namespace kestrune

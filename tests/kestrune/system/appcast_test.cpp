// The update feed reader: version order, what an appcast item yields, and hostile documents.
#include "kestrune/system/appcast.h"

#include <gtest/gtest.h>

namespace {

using kestrune::AppcastItem;
using kestrune::compareVersions;
using kestrune::parseAppcast;

// Each case fixes the sign of compareVersions for one pair: -1, 0 or 1.
TEST(CompareVersions, OrdersReleaseNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Together the cases pin the ordering rules. Components compare as numbers, so 1.10 is after
  // 1.9, and 01 equals 1. Missing trailing components count as zero, so 1.2 equals 1.2.0. A letter
  // or -rc suffix marks a prerelease, which sorts before its release but after a lower release.
  // Prerelease numbers also compare numerically, so b2 is before b10. A 23-digit component must
  // still compare correctly.
  const Case cases[] = {
      {"0.1.0", "0.1.0", 0},
      {"1.10", "1.9", 1},
      {"2", "10", -1},
      {"1.2", "1.2.0", 0},
      {"01.2", "1.2", 0},
      {"1.0.1", "1.0", 1},
      {"1.0.0.1", "1.0", 1},
      {"1.0b1", "1.0", -1},
      {"1.0-rc1", "1.0", -1},
      {"1.0b2", "1.0b10", -1},
      {"1.0b1", "1.0a9", 1},
      {"1.0.1", "1.0b1", 1},
      {"99999999999999999999999", "99999999999999999999998", 1},
      {"", "", 0},
  };
  // Every pair is also checked reversed with the sign flipped, so a comparison that is not
  // antisymmetric fails even on the equal cases.
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

// The feed mixes attribute and element forms of the version, and it lists the newest release
// second, so newest() must choose by version and not by position.
TEST(ParseAppcast, ReadsItemsAndPicksTheNewest) {
  const auto cast = parseAppcast(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Orvane</title>
    <item>
      <title>Orvane 0.9</title>
      <enclosure url="https://example.org/orvane-0.9.tar.gz" sparkle:version="0.9.0" length="1"/>
    </item>
    <item>
      <title>Orvane 0.10</title>
      <link>https://example.org/notes-0.10</link>
      <sparkle:releaseNotesLink>https://example.org/release-notes-0.10</sparkle:releaseNotesLink>
      <enclosure url="https://example.org/orvane-0.10.tar.gz" sparkle:version="0.10.0"
                 sparkle:shortVersionString="0.10"/>
    </item>
    <item>
      <title>Element versions</title>
      <sparkle:version>0.8.1</sparkle:version>
      <sparkle:shortVersionString>0.8.1 beta</sparkle:shortVersionString>
      <link>https://example.org/notes-0.8.1</link>
    </item>
    <item><title>No version: skipped</title><enclosure url="https://example.org/x"/></item>
  </channel>
</rss>)");
  ASSERT_TRUE(cast.ok()) << cast.error();
  // Four items go in and three come out: the last one has no version anywhere and is dropped.
  ASSERT_EQ(cast->items.size(), 3u);
  EXPECT_EQ(cast->items[0],
            (AppcastItem{"0.9.0", "", "Orvane 0.9", "https://example.org/orvane-0.9.tar.gz", ""}));
  // With no enclosure the download URL stays empty, and the plain link fills the notes field
  // because there is no release-notes element.
  EXPECT_EQ(cast->items[2],
            (AppcastItem{"0.8.1", "0.8.1 beta", "Element versions", "", "https://example.org/notes-0.8.1"}));
  const auto newest = cast->newest();
  ASSERT_TRUE(newest.has_value());
  // 0.10.0 beats 0.9.0 because 10 is greater than 9. Its release-notes element is preferred over
  // the item's own link.
  EXPECT_EQ(*newest, (AppcastItem{"0.10.0", "0.10", "Orvane 0.10", "https://example.org/orvane-0.10.tar.gz",
                                  "https://example.org/release-notes-0.10"}));
}

// The prefix is used without an xmlns declaration, and the version attribute must still be read.
TEST(ParseAppcast, UndeclaredPrefixesAndEmptyFeeds) {
  const auto undeclared =
      parseAppcast(R"(<rss><channel><item><enclosure sparkle:version="2.0"/></item></channel></rss>)");
  ASSERT_TRUE(undeclared.ok()) << undeclared.error();
  ASSERT_EQ(undeclared->items.size(), 1u);
  EXPECT_EQ(undeclared->items[0].version, "2.0");

  // A root alone, an empty channel and an empty item are valid feeds. Each yields no items and no
  // newest.
  for (const char* empty : {"<rss/>", "<rss><channel/></rss>", "<rss><channel><item/></channel></rss>"}) {
    const auto cast = parseAppcast(empty);
    ASSERT_TRUE(cast.ok()) << empty << ": " << cast.error();
    EXPECT_TRUE(cast->items.empty());
    EXPECT_FALSE(cast->newest().has_value());
  }
}

TEST(ParseAppcast, RejectsWhatIsNotAWellFormedRssDocument) {
  // In order: empty input, text that is not XML, a different root element, unclosed elements, a
  // mismatched end tag, two roots, and text after the root.
  const char* cases[] = {
      "",
      "not xml at all",
      "<feed><entry/></feed>",
      "<rss><channel><item><enclosure sparkle:version=\"1\"/></item>",
      "<rss><channel></item></channel></rss>",
      "<rss/><rss/>",
      "<rss><channel><item><title>a</title></item></channel></rss>trailing",
  };
  for (const char* xml : cases) EXPECT_FALSE(parseAppcast(xml).ok()) << xml;
}

// Entities neither reach outside the document nor grow without bound.
TEST(ParseAppcast, EntitiesStayInside) {
  // Either outcome passes: the parser may reject the DOCTYPE, or it may parse the feed. If it
  // parses, no title may hold the file's contents.
  const auto external = parseAppcast(R"(<!DOCTYPE rss [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<rss><channel><item><title>&x;</title><enclosure sparkle:version="1.0"/></item></channel></rss>)");
  if (external.ok()) {
    for (const auto& item : external->items) EXPECT_EQ(item.title.find("root:"), std::string::npos);
  }

  // Entity a is 32 characters long. Each later entity starts as a run of ten & characters, which
  // is then replaced by ten references to the entity before it.
  std::string bomb = "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  std::string previous = "a";
  for (char name = 'b'; name <= 'j'; ++name) {
    bomb += std::string("<!ENTITY ") + name + " \"" + std::string(10, '&') + "\">";
    std::string refs;
    for (int i = 0; i < 10; ++i) refs += "&" + previous + ";";
    bomb.replace(bomb.rfind(std::string(10, '&')), 10, refs);
    // After b through j, entity j stands for 10^9 copies of a, which is 32,000,000,000 characters.
    previous = std::string(1, name);
  }
  bomb += "]><rss><channel><item><title>&j;</title><enclosure sparkle:version=\"1\"/></item></channel></rss>";
  const auto expanded = parseAppcast(bomb);
  if (expanded.ok()) {
    // A successful parse must keep each title under 1 MiB, so the entities were either refused or
    // not expanded.
    for (const auto& item : expanded->items) EXPECT_LT(item.title.size(), 1u << 20);
  }
}

}  // namespace

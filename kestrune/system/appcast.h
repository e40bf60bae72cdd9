#pragma once
// The update feed: an RSS 2.0 document ("appcast") with one <item> per release. An item's
// version is the "sparkle:version" attribute of its <enclosure>, else its <sparkle:version>
// element; items without one are skipped. Optional: "sparkle:shortVersionString" (attribute or
// element) for display, the enclosure's "url" and the item's <sparkle:releaseNotesLink> or
// <link>. Example:
//   <rss version="2.0"><channel><item><title>Orvane 0.2</title>
//     <enclosure url="https://example.org/orvane-0.2.0.tar.gz" sparkle:version="0.2.0"
//                sparkle:shortVersionString="0.2"/>
//   </item></channel></rss>
// Namespace prefixes are matched as written ("sparkle:"), so the document need not declare them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvek/protocol/result.h"

namespace kestrune {

struct AppcastItem {
  std::string version;
  std::string shortVersion;  // empty when absent
  std::string title;
  std::string downloadUrl;
  std::string releaseNotesUrl;

  bool operator==(const AppcastItem&) const = default;
};

struct Appcast {
  std::vector<AppcastItem> items;  // in document order

  // The item with the highest version (the first of equals); nothing when there are no items.
  std::optional<AppcastItem> newest() const;
};

// Fails on malformed XML and on a document that is not RSS; an RSS feed without usable items is
// an empty Appcast.
tolvek::Result<Appcast> parseAppcast(std::string_view xml);

// Orders versions the way release numbers are meant: "1.10" > "1.9", "1.2" == "1.2.0",
// "1.0.1" > "1.0", and a pre-release tag ranks below its release ("1.0b1" < "1.0", "1.0-rc1"
// < "1.0"). Digits compare as numbers of any length, other runs as text. <0, 0 or >0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace kestrune

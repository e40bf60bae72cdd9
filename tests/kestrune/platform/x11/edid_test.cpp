/*
 * Checks edidMonitorName against base blocks built by baseBlock. The name comes from a
 * monitor-name display descriptor, cut at its line feed and cleared of padding and control bytes.
 * A block without a valid header, a correct checksum and a full 128 bytes yields an empty name.
 */
#include "kestrune/platform/x11/edid.h"

#include <gtest/gtest.h>

#include "edid_blob.h"

namespace {

using edidtest::baseBlock;
using edidtest::Descriptor;

// Passes the vector's real size, so truncated and extended blobs reach edidMonitorName exactly as
// built.
std::string nameOf(const std::vector<uint8_t>& blob) {
  return kestrune::x11::edidMonitorName(blob.data(), blob.size());
}

TEST(EdidMonitorName, ReadsTheMonitorNameDescriptor) {
  struct Case {
    const char* what;
    std::vector<Descriptor> descriptors;
    std::string expected;
  };
  // baseBlock uses at most four descriptors per case, one for each descriptor slot; `what` labels
  // a failing expectation.
  const Case cases[] = {
      {"name ended by a line feed", {{0xfc, "DELL U2720Q\n "}}, "DELL U2720Q"},
      {"after a timing, a range limit and a serial",
       {{0, "", true}, {0xfd, "\x30\x4c\x1e\x8c"}, {0xff, "ABC123\n"}, {0xfc, "LG HDR 4K\n"}},
       "LG HDR 4K"},
      {"all thirteen bytes used", {{0xfc, "ABCDEFGHIJKLM"}}, "ABCDEFGHIJKLM"},
      {"padded with spaces, no line feed", {{0xfc, "  Q27G2   "}}, "Q27G2"},
      {"control bytes dropped", {{0xfc, "Acer\x01\x7f XV\n"}}, "Acer XV"},
      {"no name descriptor", {{0, "", true}, {0xff, "SERIAL\n"}}, ""},
      {"a timing whose byte 3 looks like the tag", {{0xfc, "NOT A NAME", true}}, ""},
      {"a blank name", {{0xfc, "\n"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nameOf(baseBlock(c.descriptors)), c.expected) << c.what;
}

TEST(EdidMonitorName, RejectsWhatIsNoValidBaseBlock) {
  const std::vector<uint8_t> good = baseBlock({{0xfc, "DELL U2720Q\n"}});
  ASSERT_EQ(nameOf(good), "DELL U2720Q");

  std::vector<uint8_t> badHeader = good;
  badHeader[1] = 0;
  std::vector<uint8_t> badChecksum = good;
  badChecksum[127] ^= 1;
  std::vector<uint8_t> withExtension = good;  // a second block does not matter
  withExtension.resize(256, 0xab);

  EXPECT_EQ(nameOf(badHeader), "");
  EXPECT_EQ(nameOf(badChecksum), "");
  // 127 bytes is one short of a base block, so even an intact prefix is rejected.
  EXPECT_EQ(nameOf(std::vector<uint8_t>(good.begin(), good.begin() + 127)), "");
  EXPECT_EQ(nameOf({}), "");
  EXPECT_EQ(kestrune::x11::edidMonitorName(nullptr, 128), "");
  EXPECT_EQ(nameOf(withExtension), "DELL U2720Q");
}

}  // namespace

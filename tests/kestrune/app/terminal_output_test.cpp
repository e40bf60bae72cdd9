// The terminal front end's building blocks: the QR drawing and the command line.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <sstream>
#include <vector>

#include "kestrune/app/launch_options.h"
#include "kestrune/app/qr_text_art.h"

using kestrune::LaunchOptions;
using kestrune::QrTextArt;

namespace {

// Reads the module grid back out of the half-block drawing (upper half = even row).
std::vector<std::vector<bool>> modulesOf(const std::string& art) {
  // Each text line holds two module rows: a space is two light modules, a full block two dark
  // ones, an upper half block a dark top only and a lower half block a dark bottom only.
  std::vector<std::vector<bool>> rows;
  std::istringstream lines(art);
  for (std::string line; std::getline(lines, line);) {
    std::vector<bool> top, bottom;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false);
        bottom.push_back(false);
        ++i;
        continue;
      }
      // Each block glyph is three bytes in UTF-8, so the scan steps three bytes at a time.
      const std::string glyph = line.substr(i, 3);
      top.push_back(glyph == "\u2588" || glyph == "\u2580");
      bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
      EXPECT_TRUE(glyph == "\u2588" || glyph == "\u2580" || glyph == "\u2584") << "unexpected glyph";
      i += 3;
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

TEST(QrTextArt, DrawsEveryModuleInsideAQuietZone) {
  const std::string text = R"({"n":"Desk","s":"GgWYdkouxy-rPsvGn5DU_w","u":"wss://relay.orvane.app","v":1})";
  const std::optional<std::string> art = QrTextArt::render(text, false);
  ASSERT_TRUE(art);

  // Encodes the same text independently with libqrencode (version 0 picks the smallest that fits,
  // error correction M) as the reference grid.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  ASSERT_NE(code, nullptr);
  const int size = code->width;
  const int quiet = QrTextArt::kQuietZone;
  const std::vector<std::vector<bool>> modules = modulesOf(*art);
  // An odd total leaves one padding row in the last line's lower half.
  ASSERT_EQ(modules.size(), static_cast<size_t>((size + 2 * quiet + 1) / 2 * 2));
  for (size_t row = 0; row < modules.size(); ++row) {
    ASSERT_EQ(modules[row].size(), static_cast<size_t>(size + 2 * quiet)) << "row " << row;
    for (int col = 0; col < size + 2 * quiet; ++col) {
      // Shifts the drawing's coordinates into the code's coordinates; every position outside the
      // code, quiet zone and padding row alike, must be light.
      const int r = static_cast<int>(row) - quiet;
      const int c = col - quiet;
      const bool inCode = r >= 0 && c >= 0 && r < size && c < size;
      // In libqrencode data, bit 0 of each byte marks a dark module.
      const bool expected = inCode && (code->data[r * size + c] & 1);
      ASSERT_EQ(modules[row][col], expected) << "row " << row << " column " << col;
    }
  }
  QRcode_free(code);
}

TEST(QrTextArt, ColoursWrapEveryLineForATerminal) {
  const std::optional<std::string> art = QrTextArt::render("pairing", true);
  ASSERT_TRUE(art);
  std::istringstream lines(*art);
  for (std::string line; std::getline(lines, line);) {
    // Every line starts with black on white and ends with a reset, so no colour is left over on
    // the terminal after the drawing.
    EXPECT_EQ(line.rfind("\x1b[30;47m", 0), 0u);
    EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m");
  }
}

// 8000 bytes is more than even the largest QR version holds, so render returns nothing rather than
// a partial code.
TEST(QrTextArt, TextTooLongForAnyVersionGivesNothing) {
  EXPECT_FALSE(QrTextArt::render(std::string(8000, 'x'), false));
}

TEST(LaunchOptions, ParsesTheCommandLine) {
  using Mode = LaunchOptions::Mode;
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
  };
  // Help and version win over any other action, a repeated action counts once, two different
  // actions are invalid, and an unknown argument makes the whole line invalid, even next to
  // --help.
  const Case cases[] = {
      {{}, Mode::run},
      {{"--headless"}, Mode::headless},
      {{"--headless", "--headless"}, Mode::headless},
      {{"--print-pairing"}, Mode::printPairing},
      {{"--help"}, Mode::help},
      {{"-h"}, Mode::help},
      {{"--version"}, Mode::version},
      {{"--headless", "--help"}, Mode::help},
      {{"--version", "--print-pairing"}, Mode::version},
      {{"--headless", "--print-pairing"}, Mode::invalid},
      {{"--bogus"}, Mode::invalid},
      {{"--help", "--bogus"}, Mode::invalid},
      {{"headless"}, Mode::invalid},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    const LaunchOptions options = LaunchOptions::parse(c.arguments);
    EXPECT_EQ(options.mode, c.mode);
    // An error message is set exactly when the mode is invalid.
    EXPECT_EQ(options.error.empty(), c.mode != Mode::invalid);
  }
}

TEST(LaunchOptions, RelayOverrideMustBeAWebSocketAddressAndInClearOnlyOnLoopback) {
  const std::string fallback = "wss://relay.orvane.app";
  const std::string notWebSocket = "is not a ws:// or wss:// address";
  const std::string inClear = "allowed only for a loopback host";
  struct Case {
    std::optional<std::string> value;
    std::string expected;
    std::string rejectedFor;  // part of the message; empty when accepted
  };
  const Case cases[] = {
      {std::nullopt, fallback, ""},
      {"", fallback, ""},
      {"ws://127.0.0.1:8080", "ws://127.0.0.1:8080", ""},
      {"wss://relay.example.org/base", "wss://relay.example.org/base", ""},
      {"wss://192.168.1.10:8443", "wss://192.168.1.10:8443", ""},
      // In clear only to a relay on this machine: the bearer is also the LAN key.
      {"ws://127.45.6.7:8080/base", "ws://127.45.6.7:8080/base", ""},
      {"ws://[::1]:8080", "ws://[::1]:8080", ""},
      {"ws://localhost:8080", "ws://localhost:8080", ""},
      {"ws://LocalHost:8080", "ws://LocalHost:8080", ""},
      {"ws://relay.example.org", fallback, inClear},
      {"ws://192.168.1.10:8080", fallback, inClear},
      {"ws://[fe80::1]:8080", fallback, inClear},
      {"ws://128.0.0.1", fallback, inClear},
      {"ws://localhost.example.org", fallback, inClear},
      {"ws://127.0.0.1.example.org", fallback, inClear},
      {"ws://[::ffff:10.0.0.1]:8080", fallback, inClear},
      {"https://relay.example.org", fallback, notWebSocket},
      {"http://127.0.0.1:8080", fallback, notWebSocket},
      {"ws://", fallback, notWebSocket},
      {"relay.example.org", fallback, notWebSocket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // Starts empty, so the accepted cases prove that relayBaseURL wrote no reason.
    std::string rejected;
    EXPECT_EQ(LaunchOptions::relayBaseURL(c.value, &rejected), c.expected);
    if (c.rejectedFor.empty()) {
      EXPECT_EQ(rejected, "");
    } else {
      EXPECT_NE(rejected.find(c.rejectedFor), std::string::npos) << rejected;
    }
  }
}

}  // namespace

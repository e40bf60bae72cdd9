#pragma once
// A QR code (error correction M) drawn with UTF-8 half blocks, two module rows per text line,
// surrounded by a quiet zone, for scanning a pairing record off a terminal.
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

struct QrTextArt {
  static constexpr int kQuietZone = 4;  // modules, as the QR standard asks

  // Dark modules are drawn as block characters. With `ansiColors` every line is wrapped in
  // black-on-white colour codes, so the code scans on dark terminals too. Nothing when the text
  // does not fit in a QR code.
  static std::optional<std::string> render(std::string_view text, bool ansiColors);
};

}  // namespace kestrune

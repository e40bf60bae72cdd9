/*
 * Encodes the text as 8-bit QR data at level M, with the symbol size chosen by the library. It
 * then prints two module rows per line with half-block characters inside a quiet-zone border.
 */
#include "kestrune/app/qr_text_art.h"

#include <qrencode.h>

#include <memory>

namespace kestrune {

namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<std::string> QrTextArt::render(std::string_view text, bool ansiColors) {
  const std::string input(text);
  std::unique_ptr<QRcode, QrFree> code(QRcode_encodeString8bit(input.c_str(), 0, QR_ECLEVEL_M));
  if (!code) return std::nullopt;

  const int size = code->width;
  const int total = size + 2 * kQuietZone;
  auto dark = [&](int row, int col) {
    row -= kQuietZone;
    col -= kQuietZone;
    if (row < 0 || col < 0 || row >= size || col >= size) return false;
    // Only the lowest bit of each byte marks a dark module.
    return (code->data[row * size + col] & 1) != 0;
  };

  std::string out;
  for (int row = 0; row < total; row += 2) {
    if (ansiColors) out += "\x1b[30;47m";
    for (int col = 0; col < total; ++col) {
      const bool top = dark(row, col);
      // QR widths are odd, so total is odd and the last line's bottom half is always light; for
      // example, width 21 gives total 29 and 15 lines.
      const bool bottom = row + 1 < total && dark(row + 1, col);
      if (top && bottom) {
        out += "\u2588";
      } else if (top) {
        out += "\u2580";
      } else if (bottom) {
        out += "\u2584";
      } else {
        out += ' ';
      }
    }
    if (ansiColors) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace kestrune

#pragma once
// EDID base blocks for tests: a valid header, chosen display descriptors, a correct checksum.
#include <cstdint>
#include <string>
#include <vector>

namespace edidtest {

struct Descriptor {
  uint8_t tag = 0xfc;   // monitor name
  std::string text;     // up to 13 bytes, as stored (0x0A ends it, spaces pad it)
  bool timing = false;  // a detailed timing instead (non-zero pixel clock)
};

inline std::vector<uint8_t> baseBlock(const std::vector<Descriptor>& descriptors) {
  std::vector<uint8_t> b(128, 0);
  const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  std::copy(header, header + 8, b.begin());
  b[8] = 0x10;  // manufacturer "DEL"
  b[9] = 0xac;
  b[18] = 1;  // EDID 1.4
  b[19] = 4;
  for (size_t i = 0; i < descriptors.size() && i < 4; ++i) {
    uint8_t* d = &b[54 + 18 * i];
    if (descriptors[i].timing) {
      d[0] = 0x56;  // a pixel clock: not a display descriptor
      d[1] = 0x5e;
    }
    d[3] = descriptors[i].tag;
    for (size_t j = 0; j < 13; ++j) {
      d[5 + j] = j < descriptors[i].text.size() ? static_cast<uint8_t>(descriptors[i].text[j]) : 0x20;
    }
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[127] = static_cast<uint8_t>(0x100 - sum);
  return b;
}

}  // namespace edidtest

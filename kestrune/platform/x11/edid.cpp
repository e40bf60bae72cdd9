#include "kestrune/platform/x11/edid.h"

#include <algorithm>

namespace kestrune::x11 {

namespace {
constexpr size_t kBaseBlock = 128;
constexpr uint8_t kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr size_t kDescriptors[4] = {54, 72, 90, 108};  // 18 bytes each
constexpr uint8_t kMonitorNameTag = 0xfc;
}  // namespace

std::string edidMonitorName(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kBaseBlock || !std::equal(kHeader, kHeader + 8, data)) return {};
  uint8_t sum = 0;
  for (size_t i = 0; i < kBaseBlock; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  if (sum != 0) return {};  // damaged in transit: trust nothing in it

  for (size_t at : kDescriptors) {
    const uint8_t* d = data + at;
    // A display descriptor starts with a zero pixel clock; byte 3 is its tag.
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != kMonitorNameTag) continue;
    std::string name;
    for (size_t i = 5; i < 18 && d[i] != 0x0a; ++i) {
      if (d[i] >= 0x20 && d[i] < 0x7f) name.push_back(static_cast<char>(d[i]));
    }
    const size_t end = name.find_last_not_of(' ');
    const size_t begin = name.find_first_not_of(' ');
    if (end == std::string::npos) return {};
    return name.substr(begin, end - begin + 1);
  }
  return {};
}

}  // namespace kestrune::x11

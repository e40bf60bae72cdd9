#pragma once
// Messages the host sends to the viewer over the "input" data channel: its display list and
// clipboard text. Discriminated by the "kind" key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tolvek/protocol/display_info.h"
#include "tolvek/protocol/result.h"

namespace tolvek {

namespace host {
struct DisplaysList {
  std::vector<DisplayInfo> displays;
  std::optional<uint32_t> currentId;
  bool operator==(const DisplaysList&) const = default;
};
struct Clipboard {
  std::string text;
  bool operator==(const Clipboard&) const = default;
};
}  // namespace host

using HostMessage = std::variant<host::DisplaysList, host::Clipboard>;

// "currentId" is always written (null when absent).
std::string encodeHostMessage(const HostMessage& message);
// Strict decode of one UTF-8 JSON object; never throws.
Result<HostMessage> decodeHostMessage(std::string_view utf8);

}  // namespace tolvek

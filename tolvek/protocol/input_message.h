#pragma once
// Messages the viewer sends to the host over the "input" data channel: pointer, keyboard, text,
// scroll, display choice, paste and clipboard requests. Discriminated by the "kind" key.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tolvek/protocol/display_info.h"
#include "tolvek/protocol/result.h"

namespace tolvek {

namespace input {
struct MouseMove {
  double x = 0, y = 0;
  bool operator==(const MouseMove&) const = default;
};
struct MouseClick {
  double x = 0, y = 0;
  MouseButton button = MouseButton::left;
  bool operator==(const MouseClick&) const = default;
};
struct MouseDown {
  double x = 0, y = 0;
  MouseButton button = MouseButton::left;
  bool operator==(const MouseDown&) const = default;
};
struct MouseUp {
  double x = 0, y = 0;
  MouseButton button = MouseButton::left;
  bool operator==(const MouseUp&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};
struct Key {
  std::string key;
  bool operator==(const Key&) const = default;
};
struct SetDisplay {
  uint32_t id = 0;
  bool operator==(const SetDisplay&) const = default;
};
struct PasteText {
  std::string text;
  bool operator==(const PasteText&) const = default;
};
struct CopyRequest {
  bool operator==(const CopyRequest&) const = default;
};
struct Scroll {
  int32_t dx = 0, dy = 0;
  bool operator==(const Scroll&) const = default;
};
}  // namespace input

using InputMessage =
    std::variant<input::MouseMove, input::MouseClick, input::MouseDown, input::MouseUp, input::Text,
                 input::Key, input::SetDisplay, input::PasteText, input::CopyRequest, input::Scroll>;

std::string encodeInputMessage(const InputMessage& message);
// Strict decode of one UTF-8 JSON object; never throws.
Result<InputMessage> decodeInputMessage(std::string_view utf8);

}  // namespace tolvek

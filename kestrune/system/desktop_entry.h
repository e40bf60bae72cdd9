#pragma once
// The few parts of a freedesktop desktop entry (.desktop file) that an autostart entry needs:
// reading the [Desktop Entry] keys and writing an Exec line that starts exactly one program,
// whatever characters its path holds.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

class DesktopEntry {
 public:
  // Keys of the [Desktop Entry] group, values with string escapes resolved; other groups,
  // comments and malformed lines are skipped.
  static DesktopEntry parse(std::string_view text);

  bool hasMainGroup() const { return hasMainGroup_; }
  std::optional<std::string> value(const std::string& key) const;
  // A session starts it at login: the group is there and neither Hidden=true nor
  // X-GNOME-Autostart-enabled=false switches it off.
  bool autostarts() const;

  // `program` as one Exec argument: quoted, with the characters special inside quotes, field
  // codes (%) and string escapes escaped, ready to write after "Exec=".
  static std::string execArgument(std::string_view program);
  // A string value as written in the file (backslash, newline, tab, return escaped).
  static std::string escapeValue(std::string_view value);

 private:
  bool hasMainGroup_ = false;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kestrune

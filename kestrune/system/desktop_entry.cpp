/*
 * Reads the keys of a desktop file's [Desktop Entry] group and writes values back in its escaped
 * form. parse fills a first-wins map that value() and autostarts() read. execArgument quotes a
 * program path and then passes it through escapeValue, whose escapes unescape turns back into the
 * original characters.
 */
#include "kestrune/system/desktop_entry.h"

namespace kestrune {

namespace {

std::string_view trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// A backslash at the very end, or before a character other than s, n, t, r or backslash, is kept
// as written; "a\sb" becomes "a b".
std::string unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:  // unknown escapes stay as written (lists use "\;")
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

}  // namespace

DesktopEntry DesktopEntry::parse(std::string_view text) {
  DesktopEntry entry;
  bool inMain = false;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = trim(text.substr(0, eol));
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header ends the main group, while hasMainGroup_ stays true once it has
      // been seen.
      inMain = line == "[Desktop Entry]";
      entry.hasMainGroup_ = entry.hasMainGroup_ || inMain;
      continue;
    }
    if (!inMain) continue;
    const size_t eq = line.find('=');
    // Lines are trimmed first, so a line starting with '=' has no key and is skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string key(trim(line.substr(0, eq)));
    // The first occurrence of a key wins, as a duplicate is an error of the file.
    entry.values_.try_emplace(key, unescape(trim(line.substr(eq + 1))));
  }
  return entry;
}

std::optional<std::string> DesktopEntry::value(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool DesktopEntry::autostarts() const {
  if (!hasMainGroup_) return false;
  // The comparison is exact, so Hidden=True does not hide the entry.
  if (value("Hidden") == "true") return false;
  if (value("X-GNOME-Autostart-enabled") == "false") return false;
  return true;
}

// Shell quoting comes before string escaping: for run$1 the quoted form is "run\$1", and
// escapeValue then doubles the backslash, giving "run\\$1" in the file.
std::string DesktopEntry::execArgument(std::string_view program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // a literal percent sign is "%%"
    quoted += c;
  }
  quoted += '"';
  return escapeValue(quoted);
}

std::string DesktopEntry::escapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kestrune

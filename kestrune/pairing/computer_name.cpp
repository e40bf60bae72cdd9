/*
 * Finds the name to show for this computer. It reads /etc/machine-info and takes the last
 * PRETTY_HOSTNAME assignment, trimmed and unquoted. It falls back to Qt's network host name when
 * the file cannot be opened or that value is empty.
 */
#include "kestrune/pairing/computer_name.h"

#include <QFile>
#include <QSysInfo>

namespace kestrune {

namespace {

// Strips spaces, tabs and carriage returns, so CRLF files still match the key; an all-blank line
// becomes an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  // Inside double quotes each backslash is dropped and the next character kept, so "My \"Box\""
  // becomes My "Box"; a trailing lone backslash stays.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

std::optional<std::string> ComputerName::prettyHostname(std::string_view machineInfo) {
  constexpr std::string_view key = "PRETTY_HOSTNAME=";
  std::optional<std::string> found;
  while (!machineInfo.empty()) {
    const auto end = machineInfo.find('\n');
    const std::string_view line = trim(machineInfo.substr(0, end));
    // Without a newline the rest was the last line, so the loop ends.
    machineInfo = end == std::string_view::npos ? std::string_view() : machineInfo.substr(end + 1);
    // As in a shell, a later assignment wins.
    if (line.substr(0, key.size()) == key) found = unquote(trim(line.substr(key.size())));
  }
  // PRETTY_HOSTNAME='' counts as unset, like no assignment at all.
  if (!found || found->empty()) return std::nullopt;
  return found;
}

std::string ComputerName::current() {
  QFile file(QStringLiteral("/etc/machine-info"));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray text = file.readAll();
    if (auto pretty = prettyHostname(std::string_view(text.constData(), static_cast<size_t>(text.size())))) {
      return *pretty;
    }
  }
  return QSysInfo::machineHostName().toStdString();
}

}  // namespace kestrune

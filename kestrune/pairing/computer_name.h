#pragma once
// The computer's name as the user knows it, for the pairing record's display name: the pretty
// host name (as `hostnamectl set-hostname --pretty` sets it), else the network host name.
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

class ComputerName {
 public:
  // Read afresh on every call; the user may rename the machine while the host runs.
  static std::string current();

  // PRETTY_HOSTNAME from the text of /etc/machine-info (environment-file syntax: optional
  // single or double quotes, backslash escapes inside double quotes); absent when unset or empty.
  static std::optional<std::string> prettyHostname(std::string_view machineInfo);
};

}  // namespace kestrune

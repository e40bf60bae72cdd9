#pragma once
// What the orvane command line and the development switch "KTN_RELAY_URL" ask for.
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

struct LaunchOptions {
  enum class Mode {
    run,           // the desktop app when a tray exists, else the terminal host
    headless,      // --headless: the whole host without windows
    printPairing,  // --print-pairing: the pairing QR text, then exit
    help,
    version,
    invalid,  // `error` says why
  };
  Mode mode = Mode::run;
  std::string error;

  static constexpr const char* relayVariable = "KTN_RELAY_URL";

  // `arguments` without the program name.
  static LaunchOptions parse(const std::vector<std::string>& arguments);
  static std::string usage();

  // The relay base URL: `override` (the "KTN_RELAY_URL" value) when it is a wss:// address or a
  // ws:// address of a loopback host, else the default. A rejected override is described in
  // `*rejected`.
  static std::string relayBaseURL(const std::optional<std::string>& override,
                                  std::string* rejected = nullptr);
  // 127.0.0.0/8, ::1 or "localhost": where a plain ws:// relay is allowed.
  static bool isLoopbackHost(const QString& host);
};

}  // namespace kestrune

/*
 * Turns the command line into one mode and checks the relay URL override. parse walks the
 * arguments, maps each known flag to a mode and folds it into the result. relayBaseURL falls back
 * to the pairing default unless the override is a valid ws or wss URL with a host, and it accepts
 * plain ws only when isLoopbackHost holds.
 */
#include "kestrune/app/launch_options.h"

#include <QHostAddress>
#include <QUrl>

#include "tolvek/protocol/pairing.h"

namespace kestrune {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  for (const std::string& argument : arguments) {
    Mode mode = Mode::invalid;
    if (argument == "--headless") {
      mode = Mode::headless;
    } else if (argument == "--print-pairing") {
      mode = Mode::printPairing;
    } else if (argument == "--help" || argument == "-h") {
      mode = Mode::help;
    } else if (argument == "--version") {
      mode = Mode::version;
    } else {
      // The first unknown argument stops parsing, even after --help, so "--help --bogus" is
      // invalid.
      return {Mode::invalid, "unknown option: " + argument};
    }
    // Help and version win over anything else; two different actions are a mistake.
    if (mode == Mode::help || options.mode == Mode::help) {
      options.mode = Mode::help;
    } else if (mode == Mode::version || options.mode == Mode::version) {
      options.mode = Mode::version;
    } else if (options.mode != Mode::run && options.mode != mode) {
      return {Mode::invalid, "--headless and --print-pairing exclude each other"};
    } else {
      options.mode = mode;
    }
  }
  return options;
}

std::string LaunchOptions::usage() {
  return "Usage: orvane [--headless | --print-pairing | --help | --version]\n"
         "\n"
         "Shares this X11 desktop with paired viewers over the LAN and the cloud relay.\n"
         "\n"
         "  --headless       run the host without windows: print the pairing text (and its QR\n"
         "                   code on a terminal), the LAN port and every status change\n"
         "  --print-pairing  print the pairing QR text and exit\n"
         "  --help           show this text\n"
         "  --version        show the version\n"
         "\n"
         "Environment:\n"
         "  KTN_RELAY_URL    relay base URL (wss://, or ws:// to this machine) instead of the default\n"
         "  KTN_AUTOSTART=1  turn remote connection on even when it was switched off\n"
         "  KTN_ICE_LOOPBACK=1  also offer ICE candidates on 127.0.0.1\n"
         "\n"
         "Stop with Ctrl-C (or SIGTERM): the viewer is disconnected and the virtual display removed.\n";
}

bool LaunchOptions::isLoopbackHost(const QString& host) {
  // QHostAddress does not parse host names, so localhost is matched as text, ignoring case.
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  // A null address means the host was a name other than localhost, and such a name does not count
  // as loopback.
  return !address.isNull() && address.isLoopback();
}

std::string LaunchOptions::relayBaseURL(const std::optional<std::string>& override, std::string* rejected) {
  const std::string fallback(tolvek::Pairing::defaultSignalingBaseURL);
  // An unset variable and an empty one both mean there is no override.
  if (!override || override->empty()) return fallback;
  // StrictMode makes malformed input invalid instead of letting Qt correct it.
  const QUrl url(QString::fromStdString(*override), QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))) {
    if (rejected)
      *rejected = std::string(relayVariable) + " is not a ws:// or wss:// address; using " + fallback;
    return fallback;
  }
  // The bearer secret is also the LAN key: in clear it may only stay on this machine.
  if (scheme == QLatin1String("ws") && !isLoopbackHost(url.host())) {
    if (rejected)
      *rejected = std::string(relayVariable) +
                  ": ws:// would send the pairing secret unencrypted; it is allowed only for a loopback "
                  "host (127.0.0.0/8, ::1, localhost), use wss:// for " +
                  url.host().toStdString() + "; using " + fallback;
    return fallback;
  }
  return *override;
}

}  // namespace kestrune

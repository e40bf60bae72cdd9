/*
 * Prints the host's pairing text, keyring problems, status changes and LAN port to a stdio stream,
 * flushing after each line. attach prints the current state once and then follows AppState's
 * status signal and the pairing manager's payload signal. The LAN port comes through
 * announceLanPort, which queues the print onto this object's thread.
 */
#include "kestrune/app/terminal_front_end.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include "kestrune/app/app_state.h"
#include "kestrune/app/qr_text_art.h"
#include "kestrune/pairing/pairing_manager.h"

namespace kestrune {

TerminalFrontEnd::TerminalFrontEnd(std::FILE* out, bool onTerminal, bool showPairing, QObject* parent)
    : QObject(parent), out_(out), onTerminal_(onTerminal), showPairing_(showPairing) {}

void TerminalFrontEnd::attach(AppState& state) {
  printPairing(state);
  printKeychainProblem(state);
  printLine("status: " + state.statusText().toStdString());
  connect(&state, &AppState::statusTextChanged, this,
          [this](const QString& text) { printLine("status: " + text.toStdString()); });
  // Because state is captured by reference, the AppState must outlive this connection. A replaced
  // pairing reprints the text and any keyring problem.
  connect(&state.pairing(), &PairingManager::payloadChanged, this, [this, &state] {
    printPairing(state);
    printKeychainProblem(state);
  });
}

void TerminalFrontEnd::printKeychainProblem(AppState& state) {
  const std::string problem = state.pairing().keychainProblem();
  if (problem.empty()) return;
  printLine("pairing: the keyring cannot keep it (" + problem + "); it lasts only until orvane quits");
}

void TerminalFrontEnd::announceLanPort(uint16_t port) {
  QMetaObject::invokeMethod(
      this, [this, port] { printLan(port); }, Qt::QueuedConnection);
}

void TerminalFrontEnd::printPairing(AppState& state) {
  if (!showPairing_) return;
  const tolvek::Result<std::string> text = state.pairing().payload().qrString();
  if (!text) {
    printLine("pairing: unavailable (" + text.error() + ")");
    return;
  }
  // Drawn for the eye only: a pipe or file would just keep the secret once more.
  if (const std::optional<std::string> art = onTerminal_ ? QrTextArt::render(*text, true) : std::nullopt) {
    std::fputs(art->c_str(), out_);
  }
  printLine("pairing: " + *text);
}

void TerminalFrontEnd::printLan(uint16_t port) {
  if (port == 0) {
    printLine("lan: not listening");
    return;
  }
  printLine("lan: listening on port " + std::to_string(port));
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    // Loopback and link-local addresses are skipped, and every other interface address gets its
    // own line.
    if (address.isLoopback() || address.isLinkLocal()) continue;
    printLine("lan: " + address.toString().toStdString());
  }
}

void TerminalFrontEnd::printLine(const std::string& line) {
  std::fputs(line.c_str(), out_);
  std::fputc('\n', out_);
  // A pipe is block-buffered: whoever reads us wants each line as it happens.
  std::fflush(out_);
}

}  // namespace kestrune

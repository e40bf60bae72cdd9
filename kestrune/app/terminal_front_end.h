#pragma once
// The host's face without windows (orvane --headless): prints the pairing text (and its QR code
// on a terminal), a keyring problem that keeps the pairing from being stored, where the LAN
// listener can be reached, and every status change, one line each, to a terminal or a pipe.
// Main thread.
#include <QObject>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrune {

class AppState;

class TerminalFrontEnd : public QObject {
  Q_OBJECT

 public:
  // `showPairing`: print the pairing text, which holds the secret; only when no window can show
  // it, since the output of a desktop session is usually kept (journal, ~/.xsession-errors).
  // `onTerminal`: `out` is a terminal; only then is the QR code drawn (black on white).
  TerminalFrontEnd(std::FILE* out, bool onTerminal, bool showPairing, QObject* parent = nullptr);

  // Prints the pairing and the current status, then follows both.
  void attach(AppState& state);

  // The LAN listener is up on `port` (0: it could not listen). Any thread.
  void announceLanPort(uint16_t port);

 private:
  void printPairing(AppState& state);
  void printKeychainProblem(AppState& state);
  void printLan(uint16_t port);
  void printLine(const std::string& line);

  std::FILE* out_;
  bool onTerminal_;
  bool showPairing_;
};

}  // namespace kestrune

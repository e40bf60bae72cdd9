#pragma once
// Everything the relay is told at start-up, from command-line options and an optional
// "key = value" file with the same keys (command line wins). See relay/README.md.
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

#include "relay/turn_credentials.h"
#include "tolvek/protocol/result.h"

namespace relay {

struct RelayConfig {
  QHostAddress listenAddress = QHostAddress::LocalHost;
  std::optional<uint16_t> port;  // absent: 8443 with TLS, 8080 without; 0 picks a free port
  QString portFile;              // where the bound port is written, when set
  QString tlsCertificateFile;    // PEM; with tlsKeyFile, serves wss/https
  QString tlsKeyFile;
  TurnSettings turn;
  // Per source address; 0 turns the limit off. A viewer joining its host's room is no new room.
  int roomsPerMinute = 30;
  int credentialsPerMinute = 30;

  bool tls() const { return !tlsCertificateFile.isEmpty(); }
  uint16_t portOrDefault() const { return port.value_or(tls() ? 8443 : 8080); }

  // Reads the file at `path` as UTF-8, or says why it cannot in `error`.
  using FileReader = std::function<std::optional<QString>(const QString& path, QString* error)>;
  static std::optional<QString> readFromDisk(const QString& path, QString* error);

  // `arguments` without the program name. Reads the files named by --config and
  // --turn-secret-file through `read`. Refuses plain ws on an address that is not loopback.
  static tolvek::Result<RelayConfig> parse(const QStringList& arguments,
                                           const FileReader& read = readFromDisk);
  static QString usage();
};

}  // namespace relay

// orvane-relay: the reference cloud relay. Options and configuration file: relay/README.md.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

#include "relay/relay_config.h"
#include "relay/relay_server.h"

// Exits with 0 after help, 2 on a bad configuration and 1 when listening or writing the port file
// fails; otherwise it runs the event loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments();
  // Drops the program name so only options are parsed.
  arguments.removeFirst();
  if (arguments.contains("--help") || arguments.contains("-h")) {
    std::fputs(relay::RelayConfig::usage().toUtf8().constData(), stdout);
    return 0;
  }
  auto config = relay::RelayConfig::parse(arguments);
  if (!config) {
    std::fprintf(stderr, "orvane-relay: %s\n%s", config.error().c_str(),
                 relay::RelayConfig::usage().toUtf8().constData());
    return 2;
  }
  // The port-file path is copied before the configuration is moved into the server.
  const QString portFile = config->portFile;
  relay::RelayServer server(std::move(*config));
  auto port = server.listen();
  if (!port) {
    std::fprintf(stderr, "orvane-relay: %s\n", port.error().c_str());
    return 1;
  }
  if (!portFile.isEmpty()) {
    // QSaveFile replaces the file only on commit, so a reader never sees a half-written port
    // number.
    QSaveFile file(portFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(*port) + '\n') < 0 ||
        !file.commit()) {
      std::fprintf(stderr, "orvane-relay: cannot write %s\n", portFile.toUtf8().constData());
      return 1;
    }
  }
  std::printf("orvane-relay: listening on %s\n", server.baseUrl().toUtf8().constData());
  // Flushed so a process reading stdout through a pipe sees the address before the event loop
  // starts.
  std::fflush(stdout);
  return app.exec();
}

// A LAN viewer as a process of its own: lan_viewer_process <port> <secret>. It proves the secret,
// then prints one line per event ("authenticated", "message <text>", "disconnected") and stays
// connected, answering pings as any WebSocket client does, until the host closes. A test can
// freeze it (SIGSTOP) to play a phone that left the network without closing its socket.
#include <QCoreApplication>
#include <QWebSocket>
#include <cstdio>
#include <string>

#include "tolvek/protocol/local_auth.h"

namespace LocalAuth = tolvek::LocalAuth;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: lan_viewer_process <port> <secret>\n");
    return 2;
  }
  const std::string secret = argv[2];
  std::string hostNonce, viewerNonce;
  bool authenticated = false;

  QWebSocket socket;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& message) {
    const std::string text = message.toStdString();
    if (authenticated) {
      say("message " + text);
      return;
    }
    auto frame = LocalAuth::decodeFrame(text);
    if (frame && frame->t == "chal" && frame->n) {
      hostNonce = *frame->n;
      viewerNonce = LocalAuth::randomNonce();
      const std::string proof = LocalAuth::proof(secret, LocalAuth::viewerLabel, hostNonce, viewerNonce);
      socket.sendTextMessage(
          QString::fromStdString(LocalAuth::encodeFrame({.t = "resp", .n = viewerNonce, .p = proof})));
    } else if (frame && frame->t == "ok" &&
               frame->p == LocalAuth::proof(secret, LocalAuth::hostLabel, hostNonce, viewerNonce)) {
      authenticated = true;
      say("authenticated");
    } else {
      say("unexpected " + text);
    }
  });
  QObject::connect(&socket, &QWebSocket::disconnected, [&] {
    say("disconnected");
    app.quit();
  });
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(QString::fromLatin1(argv[1]))));
  return app.exec();
}

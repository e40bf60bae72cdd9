#pragma once
// A one-answer-per-connection HTTP server for fetcher tests: records each request as raw bytes
// and answers with the status and body set by the test (or drops or stalls the connection, sends
// the body without a length, or trickles it out a byte at a time for ever).
#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <vector>

namespace testsupport {

class FakeHttpServer : public QObject {
  Q_OBJECT

 public:
  enum class Behaviour { answer, answerWithoutLength, dropConnection, stall, trickle };

  FakeHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

  quint16 port() const { return server_.serverPort(); }
  // "ws://127.0.0.1:<port>", a relay base URL whose credentials URL points here.
  std::string baseUrl() const { return "ws://127.0.0.1:" + std::to_string(port()); }

  Behaviour behaviour = Behaviour::answer;
  int status = 200;
  QByteArray body;
  QByteArray extraHeaders;

  const std::vector<QByteArray>& requests() const { return requests_; }

 private:
  void onReadyRead(QTcpSocket* s) {
    QByteArray& buffer = buffers_[s];
    buffer += s->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype bodyLength = 0;
    for (const QByteArray& line : buffer.left(end).split('\n')) {
      if (line.toLower().startsWith("content-length:")) bodyLength = line.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() < end + 4 + bodyLength) return;
    requests_.push_back(buffer);
    buffers_.erase(s);
    if (behaviour == Behaviour::stall) return;
    if (behaviour == Behaviour::dropConnection) {
      s->abort();
      return;
    }
    const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\n";
    if (behaviour == Behaviour::trickle) {
      // A length the limit allows, which the drip would take most of an hour to fill.
      s->write(statusLine + "Content-Length: 60000\r\n\r\n" + body);
      auto* drip = new QTimer(s);
      connect(drip, &QTimer::timeout, s, [s] { s->write(" "); });
      drip->start(50);
      return;
    }
    const QByteArray length =
        behaviour == Behaviour::answer ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : "";
    s->write(statusLine + length + "Connection: close\r\n" + extraHeaders + "\r\n" + body);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::vector<QByteArray> requests_;
};

}  // namespace testsupport

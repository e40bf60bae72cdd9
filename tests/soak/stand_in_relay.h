#pragma once
// A loopback stand-in for the cloud relay whose answer to each connection attempt of the host
// is scripted: refuse it (HTTP 503), accept it and drop it a moment later, or serve it (announce a
// viewer, wait for the host's offer, then drop the connection). It also answers the host's TURN
// credentials request with a loopback STUN address, so nothing leaves the machine.
//
// One port carries both, as on the real relay: a front TCP server reads each request's head,
// answers the TURN request itself and passes WebSocket upgrades through to a QWebSocketServer.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tolvek/protocol/signal_message.h"

namespace soak {

class StandInRelay {
 public:
  enum class Answer { refuse, drop, serve };
  struct Attempt {
    Answer answer;
    qint64 beganMs;       // the host's upgrade request arrived
    qint64 endedMs = -1;  // refused, or the connection dropped by the relay
    bool offered = false;
  };

  // `plan` picks the answer to the attempt with the given index (0 = the host's first).
  explicit StandInRelay(std::function<Answer(int)> plan) : plan_(std::move(plan)) {
    clock_.start();
    back_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&back_, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket* ws = back_.nextPendingConnection()) accepted(ws);
    });
    front_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&front_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = front_.nextPendingConnection()) incoming(s);
    });
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(front_.serverPort()); }
  const std::vector<Attempt>& attempts() const { return attempts_; }
  int turnRequests() const { return turnRequests_; }
  qint64 nowMs() const { return clock_.elapsed(); }

 private:
  void incoming(QTcpSocket* s) {
    auto head = std::make_shared<QByteArray>();
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, head] {
      *head += s->readAll();
      const qsizetype end = head->indexOf("\r\n\r\n");
      if (end < 0 || s->property("routed").toBool()) return;
      s->setProperty("routed", true);
      if (head->startsWith("POST ")) {
        ++turnRequests_;
        const QByteArray body = R"({"iceServers":[{"urls":["stun:127.0.0.1:3478"]}]})";
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->disconnectFromHost();
        return;
      }
      const int index = int(attempts_.size());
      const Answer answer = plan_(index);
      attempts_.push_back({answer, clock_.elapsed()});
      if (answer == Answer::refuse) {
        s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        s->disconnectFromHost();
        attempts_.back().endedMs = clock_.elapsed();
        return;
      }
      passThrough(s, index, *head);
    });
  }

  // Pipes the host's connection to the WebSocket server, tagging the request with the attempt.
  void passThrough(QTcpSocket* s, int index, QByteArray head) {
    const qsizetype query = head.indexOf('?');
    if (query > 0 && query < head.indexOf("\r\n"))
      head.insert(query + 1, "attempt=" + QByteArray::number(index) + "&");
    QObject::disconnect(s, &QTcpSocket::readyRead, nullptr, nullptr);
    auto* pipe = new QTcpSocket(s);
    QObject::connect(pipe, &QTcpSocket::connected, pipe, [pipe, head] { pipe->write(head); });
    QObject::connect(pipe, &QTcpSocket::readyRead, s, [s, pipe] { s->write(pipe->readAll()); });
    QObject::connect(s, &QTcpSocket::readyRead, pipe, [s, pipe] { pipe->write(s->readAll()); });
    QObject::connect(pipe, &QTcpSocket::disconnected, s, [s] { s->disconnectFromHost(); });
    QObject::connect(s, &QTcpSocket::disconnected, pipe, [pipe] { pipe->abort(); });
    pipe->connectToHost(QHostAddress::LocalHost, back_.serverPort());
  }

  void accepted(QWebSocket* ws) {
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    const int index = QUrlQuery(ws->requestUrl()).queryItemValue("attempt").toInt();
    if (index < 0 || index >= int(attempts_.size())) {
      ws->abort();
      return;
    }
    const auto drop = [this, ws, index] {
      attempts_[size_t(index)].endedMs = clock_.elapsed();
      ws->abort();
    };
    if (attempts_[size_t(index)].answer == Answer::drop) {
      // Long enough for the host to see the connection open.
      QTimer::singleShot(50, ws, drop);
      return;
    }
    QObject::connect(ws, &QWebSocket::textMessageReceived, ws, [this, index, drop](const QString& text) {
      auto message = tolvek::decodeSignalMessage(text.toStdString());
      if (!message || !std::holds_alternative<tolvek::signal::Offer>(*message)) return;
      if (attempts_[size_t(index)].offered) return;
      attempts_[size_t(index)].offered = true;
      drop();
    });
    ws->sendTextMessage(
        QString::fromStdString(tolvek::encodeSignalMessage(tolvek::signal::PeerJoined{"viewer"})));
  }

  std::function<Answer(int)> plan_;
  QElapsedTimer clock_;
  QTcpServer front_;
  QWebSocketServer back_{QStringLiteral("stand-in relay"), QWebSocketServer::NonSecureMode};
  std::vector<Attempt> attempts_;
  int turnRequests_ = 0;
};

}  // namespace soak

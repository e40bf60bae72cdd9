#pragma once
// A bare-bones WebSocket server for client tests, written on a plain TCP socket so that a test
// sees the opening request byte for byte and can make the server misbehave: refuse the
// opening, never answer it, or ignore pings.
#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <optional>
#include <vector>

namespace testsupport {

class FakeRelay : public QObject {
  Q_OBJECT

 public:
  enum class Opening { accept, refuse401, neverAnswer };
  struct Frame {
    int opcode;
    QByteArray payload;
  };

  explicit FakeRelay(Opening opening = Opening::accept);

  QUrl url(const QString& pathAndQuery = "/v1/rdp/0123456789abcdef0123456789abcdef/ws?role=host") const;

  bool answerPings = true;

  bool opened() const { return opened_; }
  bool clientGone() const { return !socket_ || socket_->state() != QAbstractSocket::ConnectedState; }
  const QByteArray& openingRequest() const { return request_; }
  const std::vector<Frame>& frames() const { return frames_; }
  int count(int opcode) const;
  std::optional<int> closeCode() const { return closeCode_; }

  void sendText(const QByteArray& utf8) { sendFrame(0x1, utf8); }
  void sendBinary(const QByteArray& data) { sendFrame(0x2, data); }
  // One text message split into frames of `pieceBytes`.
  void sendFragmented(const QByteArray& utf8, qsizetype pieceBytes);
  // Sends a close frame with `code` and drops the connection.
  void closeWith(int code);

 private:
  void onReadyRead();
  void sendFrame(int opcode, const QByteArray& payload, bool fin = true);

  Opening opening_;
  QTcpServer server_;
  QPointer<QTcpSocket> socket_;
  QByteArray buffer_;
  QByteArray request_;
  bool opened_ = false;
  std::vector<Frame> frames_;
  std::optional<int> closeCode_;
};

}  // namespace testsupport

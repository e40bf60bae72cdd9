/*
 * A hand-written WebSocket server over one raw TCP connection. The constructor listens on a free
 * local port. onReadyRead first stores the client's opening request and, depending on the Opening
 * mode, answers with 101, answers with 401 or stays silent. After that it unmasks each client
 * frame into frames_. Pings get a pong, and a close frame is echoed before hanging up. sendFrame
 * writes unmasked server frames and is used by sendText, sendBinary, sendFragmented and closeWith.
 */
#include "tolvek/signaling/fake_relay.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace testsupport {

// Port 0 lets the system pick a free port, which url() reads back from the server.
FakeRelay::FakeRelay(Opening opening) : opening_(opening) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      socket_ = s;
      // socket_ always points to the newest connection, so the send helpers and onReadyRead serve
      // only that one.
      connect(s, &QTcpSocket::readyRead, this, &FakeRelay::onReadyRead);
    }
  });
}

QUrl FakeRelay::url(const QString& pathAndQuery) const {
  return QUrl(QString("ws://127.0.0.1:%1%2").arg(server_.serverPort()).arg(pathAndQuery));
}

// Counts the frames received from the client with this opcode, so tests can tally pings, texts or
// closes.
int FakeRelay::count(int opcode) const {
  return int(
      std::count_if(frames_.begin(), frames_.end(), [&](const Frame& f) { return f.opcode == opcode; }));
}

// A close payload is the status code as two big-endian bytes, so 1000 becomes 0x03 0xE8.
void FakeRelay::closeWith(int code) {
  QByteArray payload(2, 0);
  qToBigEndian<quint16>(quint16(code), payload.data());
  sendFrame(0x8, payload);
  socket_->disconnectFromHost();
}

// The first piece is sent as a text frame (0x1) and the rest as continuations (0x0). Only the last
// piece has FIN set. For 10 bytes in pieces of 4, frames start at 0, 4 and 8, and only the one at
// 8 is final because 8 + 4 >= 10. Empty input sends nothing.
void FakeRelay::sendFragmented(const QByteArray& utf8, qsizetype pieceBytes) {
  for (qsizetype at = 0; at < utf8.size(); at += pieceBytes) {
    const bool last = at + pieceBytes >= utf8.size();
    sendFrame(at == 0 ? 0x1 : 0x0, utf8.mid(at, pieceBytes), last);
  }
}

// Server frames are never masked, so the header is just the FIN/opcode byte and the length field.
void FakeRelay::sendFrame(int opcode, const QByteArray& payload, bool fin) {
  QByteArray frame;
  frame.append(char((fin ? 0x80 : 0) | opcode));
  // Lengths up to 125 fit in the second byte.
  if (payload.size() < 126) {
    frame.append(char(payload.size()));
  } else if (payload.size() <= 0xffff) {
    // Lengths from 126 to 65535 use marker 126 and two big-endian bytes, so 200 becomes 0x7E 0x00
    // 0xC8.
    frame.append(char(126));
    frame.append(char((payload.size() >> 8) & 0xff));
    frame.append(char(payload.size() & 0xff));
  } else {
    // Larger payloads, such as a message one byte over 1 MiB, use marker 127 and an eight-byte
    // big-endian length.
    frame.append(char(127));
    QByteArray length(8, 0);
    qToBigEndian<quint64>(quint64(payload.size()), length.data());
    frame.append(length);
  }
  frame.append(payload);
  socket_->write(frame);
}

// Bytes can arrive split anywhere, so everything is appended to buffer_ and handled only once a
// whole request or frame is present.
void FakeRelay::onReadyRead() {
  buffer_ += socket_->readAll();
  if (!opened_) {
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    // Once a request is stored but not answered, as with neverAnswer, later bytes never trigger a
    // second handshake reply.
    if (end < 0 || !request_.isEmpty()) return;
    request_ = buffer_.left(end + 4);
    // Any frame bytes that came in the same read as the request stay in buffer_ for the frame loop
    // below.
    buffer_.remove(0, end + 4);
    if (opening_ == Opening::neverAnswer) return;
    if (opening_ == Opening::refuse401) {
      socket_->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket_->disconnectFromHost();
      return;
    }
    // The header name is matched case-insensitively. The 18 bytes cut off are
    // "sec-websocket-key:", and the rest is trimmed.
    QByteArray key;
    for (const QByteArray& line : request_.split('\n')) {
      if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
    }
    // The handshake requires the accept value to be the SHA-1 of the client key plus the fixed
    // WebSocket GUID, in base64.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
            .toBase64();
    socket_->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n");
    // Setting opened_ here lets frames that arrived with the request be parsed in the loop below
    // right away.
    opened_ = true;
  }
  // Client frames: FIN + opcode, MASK + length, optional extended length, mask, payload.
  for (;;) {
    // Each pass takes one complete frame off the front of the buffer. It returns early when the
    // header or payload is still incomplete.
    if (buffer_.size() < 2) return;
    const auto b0 = quint8(buffer_[0]), b1 = quint8(buffer_[1]);
    qsizetype header = 2;
    // The low seven bits give the length or one of the markers 126 and 127, as in sendFrame.
    quint64 length = b1 & 0x7f;
    if (length == 126) {
      if (buffer_.size() < 4) return;
      length = qFromBigEndian<quint16>(buffer_.constData() + 2);
      header = 4;
    } else if (length == 127) {
      if (buffer_.size() < 10) return;
      length = qFromBigEndian<quint64>(buffer_.constData() + 2);
      header = 10;
    }
    const bool masked = b1 & 0x80;
    // The four-byte mask key sits between the length field and the payload, so a masked 5-byte
    // frame with a short length spans 2 + 4 + 5 = 11 bytes.
    const qsizetype total = header + (masked ? 4 : 0) + qsizetype(length);
    if (buffer_.size() < total) return;
    QByteArray payload = buffer_.mid(header + (masked ? 4 : 0), qsizetype(length));
    // Byte i of the payload is XORed with byte i mod 4 of the mask key, which starts at offset
    // header.
    if (masked) {
      for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(payload[i] ^ buffer_[header + (i % 4)]);
    }
    buffer_.remove(0, total);
    const int opcode = b0 & 0x0f;
    frames_.push_back({opcode, payload});
    // The pong echoes the ping payload. Tests turn this off with answerPings to simulate a silent
    // relay.
    if (opcode == 0x9 && answerPings) sendFrame(0xA, payload);
    // The first two payload bytes of a client close are stored as its close code. Only those two
    // bytes are echoed before the socket is dropped. Frames after a close are not read.
    if (opcode == 0x8) {
      if (payload.size() >= 2) closeCode_ = qFromBigEndian<quint16>(payload.constData());
      sendFrame(0x8, payload.left(2));
      socket_->disconnectFromHost();
      return;
    }
  }
}

}  // namespace testsupport

#pragma once
// Viewer-side helpers for the LAN listener tests: a real WebSocket viewer that can run the
// handshake, a raw TCP client that shows every byte the host sends, and an event collector.
// Everything runs on the test's main thread; waits spin its event loop.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "kestrune/lan/local_signal_channel.h"
#include "tolvek/log/file_log.h"
#include "tolvek/protocol/local_auth.h"

namespace kestrune {
// Readable events in test failure messages.
inline void PrintTo(const SignalChannelEvent& e, std::ostream* os) {
  if (auto* m = std::get_if<SignalChannelEvent::Message>(&e.value)) {
    *os << "message(" << tolvek::encodeSignalMessage(m->message) << ")";
  } else if (auto* g = std::get_if<SignalChannelEvent::ViewerGone>(&e.value)) {
    *os << "viewerGone(" << g->reason << ")";
  } else {
    *os << "viewerReady";
  }
}
}  // namespace kestrune

namespace lantest {

// Runs the event loop until `done` holds or a generous safety limit passes; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QTimer tick;  // wakes the wait below so `done` is re-checked
  tick.start(10);
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done();
}

// The file log's text so far ("" when the file does not exist).
inline std::string fileLogText() {
  tolvek::FileLog::shared().waitUntilWritten();
  std::ifstream in(tolvek::FileLog::shared().path(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The viewer's half of the challenge-response exchange.
struct Handshake {
  std::string hostNonce, viewerNonce;

  // Reads a "chal" frame and makes the matching "resp" frame.
  bool respond(const std::string& chalText, const std::string& secret, std::string* respText) {
    auto frame = tolvek::LocalAuth::decodeFrame(chalText);
    if (!frame || frame->t != "chal" || !frame->n) return false;
    hostNonce = *frame->n;
    viewerNonce = tolvek::LocalAuth::randomNonce();
    const auto p = tolvek::LocalAuth::proof(secret, tolvek::LocalAuth::viewerLabel, hostNonce, viewerNonce);
    *respText = tolvek::LocalAuth::encodeFrame({.t = "resp", .n = viewerNonce, .p = p});
    return true;
  }
  // True when `okText` is "ok" carrying the host's proof for these nonces.
  bool acceptsOk(const std::string& okText, const std::string& secret) const {
    auto frame = tolvek::LocalAuth::decodeFrame(okText);
    return frame && frame->t == "ok" &&
           frame->p == tolvek::LocalAuth::proof(secret, tolvek::LocalAuth::hostLabel, hostNonce, viewerNonce);
  }
};

// A viewer on a real QWebSocket.
class Viewer {
 public:
  // A non-empty `origin` is sent as the Origin header, as a browser does.
  explicit Viewer(uint16_t port, const QString& origin = {}) : ws_(origin) {
    QObject::connect(&ws_, &QWebSocket::textMessageReceived,
                     [this](const QString& t) { texts_.push_back(t.toStdString()); });
    QObject::connect(&ws_, &QWebSocket::disconnected, [this] { disconnected_ = true; });
    ws_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port)));
  }

  QWebSocket& socket() { return ws_; }
  bool disconnected() const { return disconnected_; }
  bool waitDisconnected() {
    return spinUntil([&] { return disconnected_; });
  }

  // The next text message, or nothing once the connection is gone with nothing left to read.
  std::optional<std::string> nextText() {
    spinUntil([&] { return !texts_.empty() || disconnected_; });
    if (texts_.empty()) return std::nullopt;
    std::string t = std::move(texts_.front());
    texts_.pop_front();
    return t;
  }
  size_t pendingTexts() const { return texts_.size(); }

  void sendText(const std::string& text) { ws_.sendTextMessage(QString::fromStdString(text)); }

  // Runs the viewer's side of the handshake; false (reason in `failure`) when any step fails.
  bool authenticate(const std::string& secret) {
    auto chal = nextText();
    if (!chal) return fail("no chal");
    if (!handshake.respond(*chal, secret, &resp)) return fail("bad chal: " + *chal);
    sendText(resp);
    auto ok = nextText();
    if (!ok) return fail("no ok");
    if (!handshake.acceptsOk(*ok, secret)) return fail("bad ok: " + *ok);
    chalText = *chal;
    okText = *ok;
    return true;
  }

  Handshake handshake;
  std::string failure, chalText, resp, okText;

 private:
  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }

  QWebSocket ws_;
  std::deque<std::string> texts_;
  bool disconnected_ = false;
};

// A WebSocket client written by hand over TCP, so a test sees exactly which bytes the host
// sends (or does not send) and can end the TCP stream without a close frame.
class RawClient {
 public:
  struct Frame {
    int opcode;
    std::string payload;
  };

  // `source`: the local address to connect from (any of 127.0.0.0/8 on loopback).
  explicit RawClient(uint16_t port, const QString& source = {}) {
    QObject::connect(&tcp_, &QTcpSocket::readyRead, [this] { buffer_ += tcp_.readAll().toStdString(); });
    QObject::connect(&tcp_, &QTcpSocket::disconnected, [this] { closed_ = true; });
    if (!source.isEmpty()) tcp_.bind(QHostAddress(source));
    tcp_.connectToHost(QStringLiteral("127.0.0.1"), port);
  }

  // Sends the HTTP upgrade and consumes the 101 response.
  bool upgrade() {
    upgraded_ = true;
    if (!spinUntil([&] { return tcp_.state() == QAbstractSocket::ConnectedState || closed_; })) return false;
    tcp_.write(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    spinUntil([&] { return buffer_.find("\r\n\r\n") != std::string::npos || closed_; });
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos || buffer_.rfind("HTTP/1.1 101", 0) != 0) return false;
    buffer_.erase(0, end + 4);
    return true;
  }

  // The next complete frame from the host, or nothing when the connection ended first.
  std::optional<Frame> nextFrame() {
    spinUntil([&] { return frameLength() > 0 || closed_; });
    return parse();
  }

  void sendFrame(int opcode, const std::string& payload) {
    std::string out;
    out += char(0x80 | opcode);
    const size_t n = payload.size();
    if (n < 126) {
      out += char(0x80 | n);
    } else if (n < 65536) {
      out += char(0x80 | 126);
      out += char(n >> 8);
      out += char(n & 0xff);
    } else {
      out += char(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) out += char((uint64_t(n) >> shift) & 0xff);
    }
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < n; ++i) out += char(payload[i] ^ mask[i % 4]);
    tcp_.write(out.data(), qint64(out.size()));
  }
  void sendText(const std::string& text) { sendFrame(0x1, text); }

  // The handshake over raw frames; false when any step fails.
  bool authenticate(const std::string& secret) {
    if (!upgraded_ && !upgrade()) return false;
    auto chal = nextFrame();
    std::string resp;
    if (!chal || chal->opcode != 0x1 || !handshake.respond(chal->payload, secret, &resp)) return false;
    sendText(resp);
    auto ok = nextFrame();
    return ok && ok->opcode == 0x1 && handshake.acceptsOk(ok->payload, secret);
  }
  Handshake handshake;

  // Ends the TCP stream without a WebSocket close frame.
  void dropTcp() { tcp_.disconnectFromHost(); }
  // Ends the connection with a reset, as a client that vanished mid-request would.
  void reset() {
    const linger hard{1, 0};
    tcp_.flush();
    setsockopt(int(tcp_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    tcp_.abort();
    closed_ = true;
  }
  bool waitConnected() {
    return spinUntil([&] { return tcp_.state() == QAbstractSocket::ConnectedState || closed_; }) && !closed_;
  }
  // Bytes exactly as given: requests and frames no well-behaved client sends.
  void sendRaw(const std::string& bytes) { tcp_.write(bytes.data(), qint64(bytes.size())); }

  bool waitClosed() {
    return spinUntil([&] { return closed_; });
  }
  bool closed() const { return closed_; }
  // Bytes received and not yet parsed as frames.
  const std::string& unread() const { return buffer_; }

 private:
  // Header plus payload size of the first buffered frame; 0 while it is incomplete.
  size_t frameLength(size_t* headerSize = nullptr) const {
    if (buffer_.size() < 2) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    size_t len = b[1] & 0x7f, at = 2;
    if (len == 126) {
      if (buffer_.size() < 4) return 0;
      len = size_t(b[2]) << 8 | b[3];
      at = 4;
    } else if (len == 127) {
      if (buffer_.size() < 10) return 0;
      len = 0;
      for (int i = 0; i < 8; ++i) len = len << 8 | b[2 + i];
      at = 10;
    }
    if (buffer_.size() < at + len) return 0;
    if (headerSize) *headerSize = at;
    return at + len;
  }

  std::optional<Frame> parse() {
    size_t header = 0;
    const size_t total = frameLength(&header);
    if (total == 0) return std::nullopt;
    Frame f{buffer_[0] & 0x0f, buffer_.substr(header, total - header)};
    buffer_.erase(0, total);
    return f;
  }

  QTcpSocket tcp_;
  std::string buffer_;
  bool upgraded_ = false;
  bool closed_ = false;
};

// What the session would see on one channel.
struct Collected {
  std::vector<kestrune::SignalChannelEvent> events;
  bool ended = false;
};

inline QCoro::Task<> collect(kestrune::EventStream<kestrune::SignalChannelEvent> stream,
                             std::shared_ptr<Collected> out) {
  while (auto e = co_await stream.next()) out->events.push_back(std::move(*e));
  out->ended = true;
}

// main() of the LAN test programs: the file log goes to a private folder (it opens on first use).
inline int runTests(int argc, char** argv) {
  QTemporaryDir state;
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

inline std::shared_ptr<Collected> collectEvents(kestrune::SignalChannel& channel) {
  auto out = std::make_shared<Collected>();
  collect(channel.events(), out);
  return out;
}

}  // namespace lantest

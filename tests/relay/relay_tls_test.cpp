// wss/https with a configured certificate: a client that trusts only that certificate reaches a
// room and the credentials endpoint; one that trusts the system store is turned away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

#include "relay_fixture.h"

using testsupport::RunningRelay;
using testsupport::spinUntil;

namespace {

// The same value serves as the room's bearer token and, through deriveSessionId, as the session id
// in the credentials URL, so both requests address one session.
const std::string kSecret = "dGjzQBLiK6VmmO99lRXpvK";

// Each test gets a freshly generated self-signed certificate in a temporary directory and a relay
// that serves it; trusting() builds the client TLS settings that either accept only that
// certificate or keep the defaults.
class RelayTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    cert = dir.filePath("cert.pem");
    key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                              "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-days", "2", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    // Output and errors share one channel, so a failing openssl run shows its own message here.
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();

    relay::RelayConfig config;
    config.tlsCertificateFile = cert;
    config.tlsKeyFile = key;
    config.turn.turnUrls = {"turn:127.0.0.1:3478"};
    config.turn.sharedSecret = "coturn-shared";
    running = std::make_unique<RunningRelay>(config);
    // A port of 0 means the relay did not come up listening.
    ASSERT_NE(running->port, 0);
  }

  QSslConfiguration trusting(bool onlyOurCertificate) const {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // With true, the CA list holds only the generated certificate, so its chain verifies; with
    // false, the default list stays, and the self-signed certificate matches none of it.
    if (onlyOurCertificate) tls.setCaCertificates(QSslCertificate::fromPath(cert));
    return tls;
  }

  QTemporaryDir dir;
  QString cert, key;
  std::unique_ptr<RunningRelay> running;
};

TEST_F(RelayTlsTest, ServesWssAndHttpsWithTheConfiguredCertificate) {
  EXPECT_TRUE(running->server->baseUrl().startsWith("wss://127.0.0.1:"));

  QWebSocket sockets[2];  // the trusting one stays in the room as host: credentials need it
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "client trusts the certificate" : "client trusts only the system store");
    QWebSocket& socket = sockets[trusted ? 0 : 1];
    socket.setSslConfiguration(trusting(trusted));
    QString first;
    bool ended = false;
    QObject scope;  // the socket outlives this iteration's locals
    // The lambdas capture this iteration's locals by reference; binding them to scope breaks the
    // connections when scope is destroyed, so later signals on the surviving socket write nothing.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &scope, [&](const QString& t) { first = t; });
    QObject::connect(&socket, &QWebSocket::disconnected, &scope, [&] { ended = true; });
    QNetworkRequest request(running->roomUrl(kSecret, "host"));
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(kSecret));
    socket.open(request);
    // A refused TLS handshake ends in disconnected with no text, so an empty first marks the
    // rejected client.
    ASSERT_TRUE(spinUntil([&] { return !first.isEmpty() || ended; }));
    EXPECT_EQ(first.isEmpty(), !trusted);
    if (trusted) {
      EXPECT_EQ(first, testsupport::wire(tolvek::signal::Waiting{}));
    }
  }

  QNetworkAccessManager network;
  QNetworkRequest request(QUrl(QString("https://127.0.0.1:%1/v1/rdp/%2/turn-credentials")
                                   .arg(running->port)
                                   .arg(QString::fromStdString(tolvek::Pairing::deriveSessionId(kSecret)))));
  request.setSslConfiguration(trusting(true));
  request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(kSecret));
  // The unique_ptr deletes the reply when the test ends.
  std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, "POST"));
  ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200)
      << reply->errorString().toStdString();
  EXPECT_TRUE(reply->readAll().contains("\"username\""));
}

}  // namespace

int main(int argc, char** argv) {
  // The application object is created before any test, so the sockets and network manager have one
  // to run under.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

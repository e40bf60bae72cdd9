/*
 * Tests RelayConfig::parse, which takes a list of command-line arguments, optionally reads a key =
 * value file named by --config, and returns a result that reports ok() and error() and exposes the
 * config through ->. Settings given on the command line override the file's, repeated keys in the
 * file build lists, and a TURN secret is read from the file it names. Files writes these inputs
 * into a temporary directory that is removed with it.
 */
#include "relay/relay_config.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace {

struct Files {
  QTemporaryDir dir;
  QString write(const QString& name, const std::string& text) {
    const QString path = dir.filePath(name);
    // The temporary stream is closed, flushing the text, at the end of this statement, before
    // parse reads the file.
    std::ofstream(path.toStdString()) << text;
    return path;
  }
};

TEST(RelayConfigTest, FileAndCommandLineCombineWithTheCommandLineWinning) {
  Files files;
  // The secret file ends in a newline, while the expected secret has none.
  const QString secret = files.write("secret", "s3cret\n");
  const QString file = files.write("relay.conf",
                                   "# reference relay\n"
                                   "port = 9000\n"
                                   "turn-url = turn:127.0.0.1:3478?transport=udp\n"
                                   "turn-url = turn:127.0.0.1:3478?transport=tcp\n"
                                   "stun-url = stun:127.0.0.1:3478\n"
                                   "turn-secret-file = " +
                                       secret.toStdString() +
                                       "\n"
                                       "turn-ttl = 120\n"
                                       "rooms-per-minute = 5\n"
                                       "credentials-per-minute = 7\n");
  // "--port=9100" uses the inline form and the other options the separate-value form; the
  // command-line port beats the file's 9000.
  auto config = relay::RelayConfig::parse({"--config", file, "--port=9100", "--stun-url",
                                           "stun:127.0.0.2:3478", "--credentials-per-minute", "0"});
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->portOrDefault(), 9100);
  EXPECT_EQ(config->listenAddress, QHostAddress(QHostAddress::LocalHost));
  // Both turn-url lines in the file are kept, giving two URLs.
  EXPECT_EQ(config->turn.turnUrls.size(), 2u);
  // The command-line stun URL replaces the file's list rather than adding to it.
  EXPECT_EQ(config->turn.stunUrls, std::vector<std::string>{"stun:127.0.0.2:3478"});
  EXPECT_EQ(config->turn.sharedSecret, "s3cret");
  EXPECT_EQ(config->turn.ttl, std::chrono::seconds(120));
  EXPECT_EQ(config->roomsPerMinute, 5);
  EXPECT_EQ(config->credentialsPerMinute, 0) << "0: no limit";
  EXPECT_TRUE(config->turn.enabled());
  // No certificate is given, so TLS stays off.
  EXPECT_FALSE(config->tls());
}

TEST(RelayConfigTest, DefaultsServePlainWsOnLoopback) {
  auto config = relay::RelayConfig::parse({});
  ASSERT_TRUE(config.ok()) << config.error();
  // With no arguments: port 8080, no TURN, and both limits at 30.
  EXPECT_EQ(config->portOrDefault(), 8080);
  EXPECT_FALSE(config->turn.enabled());
  EXPECT_EQ(config->roomsPerMinute, 30);
  EXPECT_EQ(config->credentialsPerMinute, 30);
  // The IPv6 loopback address is accepted as a listen address.
  auto v6 = relay::RelayConfig::parse({"--listen", "::1"});
  EXPECT_TRUE(v6.ok()) << v6.error();
}

TEST(RelayConfigTest, RefusesIncompleteOrUnsafeSettings) {
  Files files;
  // A secret without a trailing newline; the empty file holds only a newline, which counts as an
  // empty secret.
  const QString secret = files.write("secret", "s3cret");
  const QString empty = files.write("empty", "\n");
  const QString badFile = files.write("bad.conf", "colour = blue\n");
  const struct {
    const char* name;
    QStringList arguments;
  } cases[] = {
      {"plain on a public address", {"--listen", "0.0.0.0"}},
      {"listen is not an address", {"--listen", "relay.example"}},
      {"certificate without key", {"--tls-cert", "/tmp/cert.pem"}},
      {"port out of range", {"--port", "70000"}},
      {"TURN URL without secret", {"--turn-url", "turn:127.0.0.1:3478"}},
      {"secret without TURN URL", {"--turn-secret-file", secret}},
      {"empty secret file", {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret-file", empty}},
      {"missing secret file", {"--turn-url", "turn:127.0.0.1:3478", "--turn-secret-file", secret + ".gone"}},
      {"TURN URL of another scheme", {"--turn-url", "http://127.0.0.1", "--turn-secret-file", secret}},
      {"TTL too short", {"--turn-ttl", "5"}},
      {"negative room limit", {"--rooms-per-minute", "-1"}},
      {"credentials limit not a number", {"--credentials-per-minute", "many"}},
      {"unknown option", {"--colour", "blue"}},
      {"option without value", {"--port"}},
      {"stray argument", {"relay.conf"}},
      {"unknown key in the file", {"--config", badFile}},
  };
  // Each case is parsed on its own, and EXPECT lets every failing case be reported by its name.
  for (const auto& c : cases) {
    auto config = relay::RelayConfig::parse(c.arguments);
    EXPECT_FALSE(config.ok()) << c.name;
  }
}

}  // namespace

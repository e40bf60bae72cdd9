// The pairing secret leaves orvane --headless only where it must: the pairing text shown to the
// user and the relay's bearer header. A LAN viewer pairs, another fails its proof, the relay is
// tried, the service is advertised; then every output is searched for the secret.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kestrune/lan/lan_test_support.h"
#include "soak_host.h"
#include "tolvek/protocol/local_auth.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The secret as text, and in standard Base64 (a logger might re-encode the bytes that way).
std::vector<std::string> secretForms(const std::string& secret) {
  std::string standard = secret;
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return {secret, standard};
}

// Lines of `text` (without line ends) that contain any form of the secret.
std::vector<std::string> linesWithSecret(const std::string& text, const std::string& secret) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with('\r')) line.pop_back();
    for (const auto& form : secretForms(secret)) {
      if (line.find(form) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

// `avahi-browse` for the host's service type on the test run's avahi-daemon, resolved with TXT.
std::optional<std::string> browseAdvertisement() {
  if (!std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) return std::nullopt;
  QProcess browse;
  browse.setProcessChannelMode(QProcess::MergedChannels);
  browse.start("avahi-browse", {"--resolve", "--parsable", "--terminate", "_orvane._tcp"});
  if (!browse.waitForFinished(20000)) browse.kill();
  return browse.readAll().toStdString();
}

TEST(SecretExposure, PairingSecretStaysOutOfLogsFilesURLsAndTheAdvertisement) {
  soak::SoakHost host;
  ASSERT_NO_FATAL_FAILURE(host.launch());
  const std::string secret = host.pairing->s;
  const std::string sessionId = tolvek::Pairing::deriveSessionId(secret);

  {  // A viewer that holds the secret is served...
    lantest::Viewer viewer(host.port);
    ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure;
    ASSERT_TRUE(viewer.nextText()) << host.host->err();
  }
  {  // ...and one that does not is turned away.
    lantest::Viewer intruder(host.port);
    EXPECT_FALSE(intruder.authenticate(tolvek::Pairing::generateSecret()));
  }
  ASSERT_TRUE(lantest::spinUntil([&] { return !host.relay.requests().empty(); }, 30000))
      << "the host never tried the relay\n"
      << host.host->err();

  // Inside tests/soak/run.sh (ORVANE_TEST_RUN_DIR) the run's avahi-daemon must be there.
  std::optional<std::string> advertisement = browseAdvertisement();
  if (std::getenv("ORVANE_TEST_RUN_DIR")) {
    ASSERT_TRUE(advertisement) << "no avahi-daemon in this test run";
  }
  if (advertisement) {
    ASSERT_NE(advertisement->find(sessionId), std::string::npos) << "the advertisement was not found:\n"
                                                                 << *advertisement;
  }
  const std::string commandLine = readAll("/proc/" + std::to_string(host.pid) + "/cmdline");
  const std::string root = host.privateRoot();
  ASSERT_FALSE(root.empty());

  // Stopping flushes the file log.
  host.host->signal(SIGTERM);
  ASSERT_TRUE(host.host->waitForExit());

  const std::string out = host.host->out();
  std::string pairingLine;
  std::istringstream outLines(out);
  for (std::string line; std::getline(outLines, line);) {
    // The pairing text itself; other "pairing: " lines (a keyring problem) carry no secret.
    if (line.rfind("pairing: {", 0) == 0) pairingLine = line;
  }
  EXPECT_EQ(linesWithSecret(out, secret), std::vector<std::string>{pairingLine})
      << "only the pairing text shows the secret";
  // Its output is a file here, not a terminal: no QR code, which would only keep it once more.
  EXPECT_EQ(out.find("\u2580"), std::string::npos);
  EXPECT_EQ(linesWithSecret(host.host->err(), secret), std::vector<std::string>{}) << "system log output";
  EXPECT_EQ(linesWithSecret(commandLine, secret), std::vector<std::string>{});

  // Every file the host could write: HOME and the XDG folders, the file log among them.
  int files = 0;
  bool sawFileLog = false;
  QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const std::string path = it.next().toStdString();
    if (path == root + "/stdout.txt") continue;  // the terminal, checked above
    ++files;
    sawFileLog = sawFileLog || path.ends_with("/state/Kestrune/host.log");
    EXPECT_EQ(linesWithSecret(readAll(path), secret), std::vector<std::string>{}) << path;
  }
  EXPECT_TRUE(sawFileLog) << "no file log under " << root;

  // The relay sees the secret only as its bearer token, never in a URL.
  for (const std::string& request : host.relay.requests()) {
    EXPECT_EQ(request.rfind("GET /v1/rdp/" + sessionId + "/ws?role=host HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(linesWithSecret(request, secret), std::vector<std::string>{"Authorization: Bearer " + secret})
        << request;
  }
  if (advertisement) {
    EXPECT_EQ(linesWithSecret(*advertisement, secret), std::vector<std::string>{});
  }

  std::cout << "secret check: searched " << out.size() + host.host->err().size()
            << " bytes of terminal and log "
            << "output, " << files << " files, " << host.relay.requests().size() << " relay requests, "
            << (advertisement ? "the DNS-SD advertisement" : "no advertisement (no DBUS_SYSTEM_BUS_ADDRESS)")
            << "\n";
}

}  // namespace

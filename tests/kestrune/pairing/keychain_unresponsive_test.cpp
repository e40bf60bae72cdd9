// A session bus that accepts the connection and then never answers (as a keyring stuck on an
// unlock prompt nobody can see): the keychain gives up after its timeout, and the host carries on
// with a pairing of its own for this run without queueing anything for the keyring.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>

#include "core_app.h"
#include "kestrune/pairing/keychain_secret_service.h"
#include "kestrune/pairing/pairing_manager.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;

class SilentBus {
 public:
  SilentBus() {
    const std::string path = (dir_.path() + "/bus").toStdString();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                 ::listen(fd_, 8) == 0;
    address_ = "unix:path=" + path;
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return listening_; }
  const std::string& address() const { return address_; }

 private:
  QTemporaryDir dir_;
  int fd_ = -1;
  bool listening_ = false;
  std::string address_;
};

TEST(KeychainUnresponsiveTest, GivesUpOnAKeyringThatNeverAnswers) {
  SilentBus bus;
  ASSERT_TRUE(bus.listening());
  // Must be in place before the first keyring call of the process: the bus connection is shared.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  testsupport::ensureCoreApplication();
  testsupport::LogCapture logs;
  auto keychain = std::make_shared<kestrune::KeychainSecretService>(300ms);

  const auto write = keychain->set("value", "orvane-unresponsive");
  EXPECT_FALSE(write.stored);
  EXPECT_EQ(write.failure, "the keyring did not answer in time");
  const kestrune::KeychainRead read = keychain->get("orvane-unresponsive");
  EXPECT_EQ(read.status, kestrune::KeychainRead::Status::failed) << "silence is not a missing item";
  EXPECT_EQ(read.failure, "the keyring did not answer in time");

  QTemporaryDir legacyDir;
  kestrune::PairingManager manager(
      "wss://relay.example.test", keychain, [] { return std::string("host"); },
      (legacyDir.path() + "/pairing.json").toStdString());
  EXPECT_EQ(manager.payload().s.size(), 22u);
  EXPECT_FALSE(manager.isSecretStored());
  EXPECT_EQ(manager.keychainProblem(), "the keyring did not answer in time");
  EXPECT_EQ(
      logs.count("pairing", "pairing: could not read the keychain (the keyring did not answer in time)"), 1);
}

}  // namespace

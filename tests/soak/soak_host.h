#pragma once
// The soak tests' host: a real `orvane --headless` on a private Xvfb without a keyring, a
// loopback "relay" that records the requests the host sends it and refuses them, and figures
// (memory, descriptors, threads) read from the host's /proc entry.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kestrune/app/host_process.h"
#include "support/xvfb_server.h"
#include "tolvek/protocol/pairing.h"

namespace soak {

// A positive whole number from the environment, else `fallback`.
inline int envCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int value = text ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

struct ProcessFigures {
  long rssKb = 0;
  int threads = 0;
  int fds = 0;
};

inline std::optional<ProcessFigures> readFigures(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream status(dir + "/status");
  if (!status) return std::nullopt;
  ProcessFigures f;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
  }
  DIR* fds = opendir((dir + "/fd").c_str());
  if (!fds) return std::nullopt;
  while (dirent* e = readdir(fds)) {
    if (e->d_name[0] != '.') ++f.fds;
  }
  closedir(fds);
  return f;
}

// The child of this process that runs `executable` (HostProcess does not expose its pid).
inline pid_t childRunning(const std::string& executable) {
  char wanted[4096];
  const ssize_t n = readlink(executable.c_str(), wanted, sizeof wanted - 1);
  const std::string target = n > 0 ? std::string(wanted, size_t(n)) : executable;
  DIR* proc = opendir("/proc");
  pid_t found = -1;
  while (dirent* e = proc ? readdir(proc) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string statText((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t afterName = statText.rfind(')');
    if (afterName == std::string::npos) continue;
    std::istringstream fields(statText.substr(afterName + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != getpid()) continue;
    char exe[4096];
    const ssize_t len = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (len > 0 && std::string(exe, size_t(len)) == target) {
      found = pid;
      break;
    }
  }
  if (proc) closedir(proc);
  return found;
}

// Stands where the cloud relay would be: keeps the head of every request the host makes and
// answers 503, so the host stays in its reconnect loop on loopback.
class RecordingRelay {
 public:
  RecordingRelay() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        auto buffer = std::make_shared<std::string>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
          *buffer += s->readAll().toStdString();
          const size_t end = buffer->find("\r\n\r\n");
          if (end == std::string::npos) return;
          requests_.push_back(buffer->substr(0, end));
          s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(server_.serverPort()); }
  const std::vector<std::string>& requests() const { return requests_; }

 private:
  QTcpServer server_;
  std::vector<std::string> requests_;
};

// `orvane --headless` with everything it reaches on loopback. Waits until it printed its
// pairing and LAN port.
struct SoakHost {
  struct Options {
    std::string relayUrl;  // empty: the recording relay
    int width = 1280, height = 720;
    std::map<std::string, std::optional<std::string>> environment;  // added to the host's
  };
  void launch() { launch(Options{}); }
  void launch(const Options& options) {
    xvfb.emplace(
        testsupport::XvfbServer::Options{.width = options.width, .height = options.height, .extraArgs = {}});
    ASSERT_TRUE(xvfb->running()) << xvfb->error();
    std::map<std::string, std::optional<std::string>> environment{
        // No Secret Service: the secret lives only in the host's memory.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-no-session-bus"},
        {"DISPLAY", xvfb->display()},
        {"KTN_RELAY_URL", options.relayUrl.empty() ? relay.url() : options.relayUrl},
        {"KTN_ICE_LOOPBACK", "1"}};
    environment.insert(options.environment.begin(), options.environment.end());
    host.emplace(std::vector<std::string>{"--headless"}, environment);
    ASSERT_TRUE(host->started());
    const std::optional<std::string> qrText = host->waitForLine("pairing: ");
    ASSERT_TRUE(qrText) << host->out() << host->err();
    pairing = tolvek::PairingPayload::parse(*qrText);
    ASSERT_TRUE(pairing) << *qrText;
    const std::optional<std::string> portText = host->waitForLine("lan: listening on port ");
    ASSERT_TRUE(portText) << host->out() << host->err();
    port = uint16_t(std::stoi(*portText));
    pid = soak::childRunning(ORVANE_BINARY);
    ASSERT_GT(pid, 0);
  }

  // The status the host printed last ("status: " lines).
  std::string lastStatus() const {
    std::istringstream lines(host->out());
    std::string last;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("status: ", 0) == 0) last = line.substr(8);
    }
    return last;
  }
  std::string fileLog() const { return host->stateFile("Kestrune/host.log"); }

  bool alive() const { return pid > 0 && kill(pid, 0) == 0 && readFigures(pid).has_value(); }
  ProcessFigures figures() const { return readFigures(pid).value_or(ProcessFigures{}); }
  // The folder holding the host's private HOME and XDG folders (from its environment).
  std::string privateRoot() const {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    for (std::string entry; std::getline(environ, entry, '\0');) {
      if (entry.rfind("HOME=", 0) == 0) return entry.substr(5, entry.rfind('/') - 5);
    }
    return {};
  }

  RecordingRelay relay;
  std::optional<testsupport::XvfbServer> xvfb;
  std::optional<apptest::HostProcess> host;
  std::optional<tolvek::PairingPayload> pairing;
  uint16_t port = 0;
  pid_t pid = -1;
};

}  // namespace soak

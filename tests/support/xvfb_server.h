#pragma once
// A private Xvfb for one test or fixture, so X server state (RandR monitors, CRTCs, windows)
// never leaks between tests: the server picks a free display number itself (-displayfd), the
// constructor returns once it accepts connections, the destructor stops it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

class XvfbServer {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    int depth = 24;
    std::vector<std::string> extraArgs;  // e.g. {"-br"} for a black root window
  };

  XvfbServer() : XvfbServer(Options{}) {}
  explicit XvfbServer(Options options) { launch(options); }

  ~XvfbServer() {
    restoreDisplayEnv();
    stop();
    if (logFd_ >= 0) close(logFd_);
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0 && !display_.empty(); }
  // ":N", empty when the server did not come up.
  const std::string& display() const { return display_; }
  // Why it did not come up (with the server's own output).
  std::string error() const { return error_ + readLog(); }

  // Ends the server now (as a crash would, for the clients); the destructor then does nothing.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Points $DISPLAY at this server until it is destroyed, then restores the previous value.
  void exportDisplay() {
    if (!savedDisplay_) {
      const char* prev = std::getenv("DISPLAY");
      savedDisplay_ = prev ? std::optional<std::string>(prev) : std::optional<std::string>(std::string{});
      hadDisplay_ = prev != nullptr;
    }
    setenv("DISPLAY", display_.c_str(), 1);
  }

 private:
  void launch(const Options& o) {
    char logTemplate[] = "/tmp/orvane-xvfb-XXXXXX";
    // The server's output goes to a file that has no name any more: nothing is left behind,
    // even when the test process is killed.
    logFd_ = mkostemp(logTemplate, O_APPEND | O_CLOEXEC);
    if (logFd_ >= 0) unlink(logTemplate);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    const std::string screen =
        std::to_string(o.width) + "x" + std::to_string(o.height) + "x" + std::to_string(o.depth);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3",         "-screen", "0",
                                     screen, "-noreset",   "-nolisten", "tcp"};
    args.insert(args.end(), o.extraArgs.begin(), o.extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In this order, so the pipe taking fd 3 cannot overwrite a log descriptor that was 3.
    if (logFd_ >= 0) {
      posix_spawn_file_actions_adddup2(&actions, logFd_, 1);
      posix_spawn_file_actions_adddup2(&actions, logFd_, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 drops close-on-exec
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      error_ = "cannot start Xvfb (is the xvfb package installed?)";
      return;
    }
    pid_ = pid;

    // Xvfb writes "N\n" to the pipe once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      error_ = "Xvfb did not report a display: ";
      stop();
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  void restoreDisplayEnv() {
    if (!savedDisplay_) return;
    if (hadDisplay_) {
      setenv("DISPLAY", savedDisplay_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    savedDisplay_.reset();
  }

  std::string readLog() const {
    std::string out;
    if (logFd_ < 0) return out;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(logFd_, buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
  int logFd_ = -1;
  std::optional<std::string> savedDisplay_;
  bool hadDisplay_ = false;
};

}  // namespace testsupport

/*
 * Each HostProcess spawns the binary during construction inside a fresh temporary directory. It
 * reaps the child lazily: exited() polls waitpid without blocking and caches the wait status,
 * which waitForLine, waitForExit and the destructor all consult. Output is read back from the
 * capture files, so waitForLine rescans the whole file on every poll. The destructor kills and
 * reaps a child that has not been seen to exit.
 */
#pragma once
// The orvane executable as a child process with a private home: its own HOME and XDG folders,
// output captured in files (so a chatty log can never block it), and a clean environment apart
// from what the test passes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The process environment, walked so inherited variables can be copied into the child's.
extern char** environ;

namespace apptest {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class HostProcess {
 public:
  // `overrides` replace (or, with nullopt, remove) variables of this process's environment;
  // every other "KTN_" switch is left out.
  HostProcess(std::vector<std::string> arguments,
              std::map<std::string, std::optional<std::string>> overrides) {
    const std::string home = dir_.path().toStdString();
    // The five folders must exist before the child starts; they sit inside dir_, which is removed
    // with the object.
    for (const char* sub : {"home", "config", "data", "state", "cache"}) QDir(dir_.path()).mkpath(sub);
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", home + "/home"},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_STATE_HOME", home + "/state"},
        {"XDG_CACHE_HOME", home + "/cache"},
    };
    // Overrides also win over the private folders, and a nullopt drops the variable entirely.
    for (auto& [name, value] : overrides) env[name] = value;
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      // Inherited variables that env names, whether set or removed, are skipped, as is every KTN_
      // one; an inherited KTN_AUTOSTART=1 reaches the child only if overrides pass it.
      if (env.count(name) || name.rfind("KTN_", 0) == 0) continue;
      entries.push_back(entry);
    }
    for (auto& [name, value] : env) {
      if (value) entries.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // envp points into the strings in entries, so entries must stay alive and unchanged until
    // posix_spawn returns; the trailing null ends the list.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {ORVANE_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null and stdout and stderr go to files, so the child never blocks on a full
    // pipe.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // On failure pid_ stays -1: started() reports false, the destructor skips the kill, and
    // waitForExit returns nullopt once its limit passes.
    if (posix_spawn(&pid_, ORVANE_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~HostProcess() {
    // Only a child not yet reaped is killed; the blocking waitpid then collects it so no zombie
    // remains.
    if (pid_ > 0 && !exitStatus_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  std::string out() const { return readFile(outPath()); }
  std::string err() const { return readFile(errPath()); }
  // The path is relative to the XDG_STATE_HOME given to the child.
  std::string stateFile(const std::string& relative) const {
    return readFile(dir_.path().toStdString() + "/state/" + relative);
  }

  // The first output line starting with `prefix` (without it), once it has been written.
  std::optional<std::string> waitForLine(const std::string& prefix,
                                         std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      std::istringstream lines(out());
      for (std::string line; std::getline(lines, line);) {
        // Returns what follows the prefix; for example, prefix "port " on the line "port 8080"
        // gives "8080".
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      }
      // The output is scanned before checking for exit, so lines written just before the child
      // ended are still found.
      if (std::chrono::steady_clock::now() > deadline || exited()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void signal(int number) { kill(pid_, number); }

  // The wait status once the process has ended within `limit`.
  std::optional<int> waitForExit(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exited() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // nullopt if the child is still running at the deadline; otherwise the raw status, for
    // WIFEXITED and the related macros.
    return exitStatus_;
  }

 private:
  bool exited() {
    if (exitStatus_) return true;
    int status = 0;
    // WNOHANG returns at once while the child runs; once reaped, the status is cached, because
    // waitpid cannot report it twice.
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
    return exitStatus_.has_value();
  }
  std::string outPath() const { return dir_.path().toStdString() + "/stdout.txt"; }
  std::string errPath() const { return dir_.path().toStdString() + "/stderr.txt"; }

  QTemporaryDir dir_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

}  // namespace apptest

#pragma once
// logind for the controller's logic tests: other processes' inhibitors as the test sets them,
// plus the ones handed out here, listed for as long as their descriptor is open (as logind
// does). Inhibit can be refused, or held at the password prompt until the test lets it go.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/system/login_manager.h"

namespace systemtest {

class FakeLoginManager final : public kestrune::LoginManager {
 public:
  ~FakeLoginManager() override {
    for (const Handed& h : handed_) ::close(h.readEnd);
  }

  // --- set by the test
  std::vector<kestrune::Inhibitor> others;
  std::optional<std::string> listError;  // ListInhibitors fails with this text
  std::optional<std::string> refusal;    // Inhibit fails with this text
  bool holdAtPrompt = false;             // Inhibit waits for releasePrompt()

  // --- observed
  int inhibitCalls() const {
    std::lock_guard lock(mutex_);
    return inhibitCalls_;
  }
  std::vector<kestrune::InhibitRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Inhibitors handed out here whose descriptor is still open.
  int heldByUs() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const Handed& h : handed_) n += stillOpen(h) ? 1 : 0;
    return n;
  }

  void waitUntilAtPrompt() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return atPrompt_; });
  }
  void releasePrompt() {
    std::lock_guard lock(mutex_);
    promptReleased_ = true;
    changed_.notify_all();
  }

  tolvek::Result<std::vector<kestrune::Inhibitor>> listInhibitors() override {
    std::lock_guard lock(mutex_);
    if (listError) return tolvek::Result<std::vector<kestrune::Inhibitor>>::failure(*listError);
    std::vector<kestrune::Inhibitor> all = others;
    for (const Handed& h : handed_) {
      if (stillOpen(h))
        all.push_back({h.request.what, h.request.who, h.request.why, h.request.mode, 0, ownPid()});
    }
    return all;
  }

  tolvek::Result<kestrune::InhibitorLock> inhibit(const kestrune::InhibitRequest& request) override {
    std::unique_lock lock(mutex_);
    ++inhibitCalls_;
    requests_.push_back(request);
    if (holdAtPrompt) {
      atPrompt_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return promptReleased_; });
    }
    if (refusal) return tolvek::Result<kestrune::InhibitorLock>::failure(*refusal);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return tolvek::Result<kestrune::InhibitorLock>::failure("pipe failed");
    handed_.push_back({request, fds[0]});
    return kestrune::InhibitorLock(fds[1]);
  }

 private:
  struct Handed {
    kestrune::InhibitRequest request;
    int readEnd;
  };
  static uint32_t ownPid() { return static_cast<uint32_t>(::getpid()); }
  // The write end is closed once the reader sees POLLHUP.
  static bool stillOpen(const Handed& h) {
    pollfd p{h.readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int inhibitCalls_ = 0;
  std::vector<kestrune::InhibitRequest> requests_;
  std::vector<Handed> handed_;
  bool atPrompt_ = false;
  bool promptReleased_ = false;
};

// An inhibitor some other program holds on the lid switch.
inline kestrune::Inhibitor otherLidBlock() {
  return {"handle-lid-switch", "Other", "docked", "block", 1000, 4242};
}
// The log line that mentions it.
inline const char* kOtherLidBlockMention =
    "lid switch also blocked by another program: Other (pid 4242, docked)";

}  // namespace systemtest

/*
 * Gives other threads a handle to a HostSessionCore that runs on its own SessionThread. Each
 * public call posts a step to the core instead of touching it directly. The constructor posts
 * initialize(). The destructor runs shutdown as two blocking steps, with a drain of at most ten
 * seconds between them, then releases the thread before the core.
 */
#include "kestrune/session/host_session.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "kestrune/session/host_session_core.h"
#include "kestrune/session/session_thread.h"

namespace kestrune {

namespace {

// Longest wait for in-flight work (a capture stop, a network answer) at destruction.
constexpr std::chrono::seconds kShutdownLimit{10};

// Runs `step` on the session thread and waits for it; also while the core refuses posts.
void runBlocking(HostSessionCore& core, std::function<void(HostSessionCore&)> step) {
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  // The locals are captured by reference; the wait below keeps this frame alive while the step
  // runs.
  const bool queued = core.mailbox()->post([&] {
    step(core);
    std::lock_guard lock(mutex);
    done = true;
    doneChanged.notify_all();
  });
  // When the post is refused, the step never runs and the caller does not wait.
  if (!queued) return;
  std::unique_lock lock(mutex);
  doneChanged.wait(lock, [&] { return done; });
}

}  // namespace

HostSession::HostSession(HostEnvironment environment) : thread_(std::make_unique<SessionThread>()) {
  core_ = std::make_shared<HostSessionCore>(std::move(environment), thread_->mailbox());
  core_->post([](HostSessionCore& s) { s.initialize(); });
}

HostSession::~HostSession() {
  // Waits for beginShutdown(), then gives in-flight work up to kShutdownLimit to drain before
  // finishShutdown() runs, whether or not the drain completed.
  runBlocking(*core_, [](HostSessionCore& s) { s.beginShutdown(); });
  core_->waitUntilDrained(kShutdownLimit);
  runBlocking(*core_, [](HostSessionCore& s) { s.finishShutdown(); });
  thread_.reset();
  core_.reset();
}

void HostSession::start() {
  core_->post([](HostSessionCore& s) { s.start(); });
}

void HostSession::stop() {
  core_->post([](HostSessionCore& s) { s.stop(); });
}

void HostSession::setOnStatus(std::function<void(Status)> onStatus) {
  core_->post([onStatus = std::move(onStatus)](HostSessionCore& s) { s.setOnStatus(onStatus); });
}

void HostSession::setInputRouter(std::shared_ptr<InputRouting> router) {
  core_->post([router = std::move(router)](HostSessionCore& s) { s.setInputRouter(router); });
}

void HostSession::pairingChanged() {
  core_->post([](HostSessionCore& s) { s.pairingChanged(); });
}

void HostSession::destroyVirtualDisplay() {
  core_->post([](HostSessionCore& s) { s.destroyVirtualDisplay(); });
}

}  // namespace kestrune

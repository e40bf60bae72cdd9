#pragma once
// Awaits a GstPromise from a coroutine: webrtcbin replies on its own thread, the coroutine
// resumes on the thread that awaited (it must run a Qt event loop), exactly once, even when the
// promise is dropped unanswered (then the reply is empty).
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GstPromise GstPromise;
typedef struct _GstStructure GstStructure;

namespace kestrune {

class GstReply {
 public:
  GstReply() = default;
  explicit GstReply(GstStructure* owned) : structure_(owned) {}
  ~GstReply();
  GstReply(GstReply&& other) noexcept : structure_(other.structure_) { other.structure_ = nullptr; }
  GstReply& operator=(GstReply&& other) noexcept;
  GstReply(const GstReply&) = delete;
  GstReply& operator=(const GstReply&) = delete;

  const GstStructure* get() const { return structure_; }
  // The error text a webrtcbin reply carries, if any.
  std::optional<std::string> error() const;

 private:
  GstStructure* structure_ = nullptr;
};

class PromiseAwaitable {
 public:
  // `start` receives the promise to hand to webrtcbin; it runs when the coroutine suspends.
  explicit PromiseAwaitable(std::function<void(GstPromise*)> start);

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  GstReply await_resume();

  struct State;

 private:
  std::function<void(GstPromise*)> start_;
  std::shared_ptr<State> state_;
};

}  // namespace kestrune

/*
 * Bridges a GstPromise to a C++ coroutine. await_suspend stores the handle and a fresh QObject in
 * the shared State, then hands start a promise whose user data is a heap shared_ptr to that State.
 * Whichever comes first, the reply or the promise's release, completes the State, and the
 * coroutine resumes through a queued call on that QObject. await_resume then passes the stored
 * reply to the caller as an owning GstReply.
 */
#include "kestrune/media/webrtc_host_promise.h"

#include <QMetaObject>
#include <QObject>

#include <gst/gst.h>

#include <mutex>

namespace kestrune {

GstReply::~GstReply() {
  if (structure_) gst_structure_free(structure_);
}

GstReply& GstReply::operator=(GstReply&& other) noexcept {
  if (this != &other) {
    if (structure_) gst_structure_free(structure_);
    structure_ = other.structure_;
    other.structure_ = nullptr;
  }
  return *this;
}

std::optional<std::string> GstReply::error() const {
  if (!structure_ || !gst_structure_has_field(structure_, "error")) return std::nullopt;
  GError* error = nullptr;
  gst_structure_get(structure_, "error", G_TYPE_ERROR, &error, nullptr);
  // A present but unreadable error field still yields text, so callers can treat any value as a
  // failure.
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

struct PromiseAwaitable::State {
  std::mutex mutex;
  bool done = false;
  GstStructure* reply = nullptr;
  std::coroutine_handle<> handle;
  QObject* context = nullptr;  // lives on the awaiting thread; carries the resumption there
};

namespace {

void complete(const std::shared_ptr<PromiseAwaitable::State>& state, GstStructure* reply) {
  QObject* context = nullptr;
  std::coroutine_handle<> handle;
  {
    std::lock_guard lock(state->mutex);
    // Only the first completion counts; a later one (normally onPromiseFreed after a reply) frees
    // its copy and returns.
    if (state->done) {
      if (reply) gst_structure_free(reply);
      return;
    }
    state->done = true;
    state->reply = reply;
    context = state->context;
    handle = state->handle;
  }
  // Queued, so the resume never runs inside the GStreamer callback or inside await_suspend, even
  // when start answers synchronously.
  QMetaObject::invokeMethod(
      context,
      [context, handle] {
        context->deleteLater();
        handle.resume();
      },
      Qt::QueuedConnection);
}

void onPromiseChanged(GstPromise* promise, gpointer data) {
  const auto& state = *static_cast<std::shared_ptr<PromiseAwaitable::State>*>(data);
  // The reply is copied because the promise keeps ownership of its own structure.
  const GstStructure* reply = gst_promise_get_reply(promise);
  complete(state, reply ? gst_structure_copy(reply) : nullptr);
}

void onPromiseFreed(gpointer data) {
  auto* state = static_cast<std::shared_ptr<PromiseAwaitable::State>*>(data);
  complete(*state, nullptr);  // no-op when it was answered
  delete state;
}

}  // namespace

PromiseAwaitable::PromiseAwaitable(std::function<void(GstPromise*)> start)
    : start_(std::move(start)), state_(std::make_shared<State>()) {}

void PromiseAwaitable::await_suspend(std::coroutine_handle<> handle) {
  {
    std::lock_guard lock(state_->mutex);
    state_->handle = handle;
    state_->context = new QObject();
  }
  GstPromise* promise =
      gst_promise_new_with_change_func(onPromiseChanged, new std::shared_ptr<State>(state_), onPromiseFreed);
  start_(promise);
  // Drops this side's reference; if start kept none, the promise is freed here and the coroutine
  // resumes with an empty reply.
  gst_promise_unref(promise);
}

GstReply PromiseAwaitable::await_resume() {
  std::lock_guard lock(state_->mutex);
  GstReply reply(state_->reply);
  state_->reply = nullptr;
  return reply;
}

}  // namespace kestrune

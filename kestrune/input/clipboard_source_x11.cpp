#include "kestrune/input/clipboard_source_x11.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "kestrune/platform/x11/xcb_connection.h"
#include "kestrune/session/event_stream.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {
using Clock = std::chrono::steady_clock;
// The reader thread answers a request through a one-element event stream, which resumes the
// waiting coroutine on its own thread through that thread's mailbox.
using Promise = std::shared_ptr<EventStream<std::string>::Continuation>;

struct Request {
  Promise promise;
  xcb_atom_t selection = XCB_ATOM_NONE;
};

constexpr auto kOwnerTimeout = std::chrono::seconds(1);
// Any owner may answer, so a transfer is bounded however steadily it trickles in.
constexpr auto kTransferTimeout = std::chrono::seconds(5);

void fulfil(const Promise& promise, std::string text) {
  promise->yield(std::move(text));
  promise->finish();
}
}  // namespace

struct ClipboardSourceX11::Impl {
  Impl(std::unique_ptr<x11::XcbConnection> connection, uint8_t xfixesFirstEvent)
      : log(tolvek::TVKLog::logger("clipboard")),
        conn(std::move(connection)),
        c(conn->get()),
        xfixesEvent(xfixesFirstEvent) {
    clipboard = conn->internAtom("CLIPBOARD");
    primary = XCB_ATOM_PRIMARY;
    utf8String = conn->internAtom("UTF8_STRING");
    incr = conn->internAtom("INCR");
    property = conn->internAtom("ORVANE_CLIPBOARD");
    xcb_window_t root = conn->root();
    window = xcb_generate_id(c);
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, 0, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_xfixes_select_selection_input(c, window, clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader = std::thread([this] { loop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake();
    reader.join();
    close(wakeFd);
    xcb_destroy_window(c, window);
    xcb_flush(c);
  }

  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
  }

  // Everything below runs on the reader thread only.
  void loop() {
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        handle(event);
        free(event);
      }
      bool broken = xcb_connection_has_error(c) != 0;
      {
        std::lock_guard lock(mutex);
        if (stopping || broken) break;
        if (!active && !requests.empty()) {
          active = requests.front().promise;
          selection = requests.front().selection;
          requests.pop_front();
          requestText();
        }
      }
      int timeoutMs = -1;
      if (active) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
          // The owner stopped answering, or trickled its answer for too long.
          if (deadline >= giveUpAt) qCWarning(log, "selection transfer took too long; given up");
          finish({});
          continue;
        }
        timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
      }
      pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wakeFd, POLLIN, 0}};
      poll(fds, 2, timeoutMs);
      if (fds[1].revents & POLLIN) {
        uint64_t drained;
        [[maybe_unused]] ssize_t n = read(wakeFd, &drained, sizeof drained);
      }
    }
    // Nobody is left to answer: every waiting reader, and every later one, gets empty text.
    std::lock_guard lock(mutex);
    stopping = true;
    if (active) fulfil(active, {});
    active.reset();
    for (const Request& r : requests) fulfil(r.promise, {});
    requests.clear();
  }

  void requestText() {
    incremental = false;
    buffer.clear();
    giveUpAt = Clock::now() + kTransferTimeout;
    extendDeadline();
    xcb_convert_selection(c, window, selection, utf8String, property, XCB_CURRENT_TIME);
    xcb_flush(c);
  }

  // The owner gets a second for each answer, but never beyond the whole transfer's limit.
  void extendDeadline() { deadline = std::min(Clock::now() + kOwnerTimeout, giveUpAt); }

  void finish(std::string text) {
    Promise done;
    {
      std::lock_guard lock(mutex);
      done = std::move(active);
      active.reset();
    }
    if (done) fulfil(done, std::move(text));
    incremental = false;
    buffer.clear();
    wake();  // start the next request, if any
  }

  // Reads and deletes our property; the owner of an incremental transfer waits for the delete.
  // False when it cannot be read or holds more than the room left under the size limit.
  bool takeProperty(xcb_atom_t* type, std::string* data) {
    const size_t room = ClipboardSourceX11::kMaxTextBytes - buffer.size();
    auto cookie = xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   static_cast<uint32_t>(room / 4 + 1));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (!reply) return false;
    *type = reply->type;
    if (reply->bytes_after > 0 ||
        (reply->format == 8 && size_t(xcb_get_property_value_length(reply)) > room)) {
      // Deleting the unread rest as well keeps the next request's answer clean.
      free(reply);
      xcb_delete_property(c, window, property);
      xcb_flush(c);
      qCWarning(log, "selection text exceeds %zu bytes; not read", ClipboardSourceX11::kMaxTextBytes);
      return false;
    }
    if (reply->format == 8) {
      data->assign(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<size_t>(xcb_get_property_value_length(reply)));
    } else {
      data->clear();
    }
    free(reply);
    xcb_flush(c);
    return true;
  }

  void handle(xcb_generic_event_t* event) {
    uint8_t type = event->response_type & 0x7f;
    if (type == xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY) {
      changes.fetch_add(1);
      return;
    }
    if (!active) return;
    if (type == XCB_SELECTION_NOTIFY) {
      auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(event);
      if (e->requestor != window || e->selection != selection || incremental) return;
      if (e->property == XCB_ATOM_NONE) return finish({});  // no owner, or no text
      xcb_atom_t valueType;
      std::string data;
      if (!takeProperty(&valueType, &data)) return finish({});
      if (valueType == incr) {
        incremental = true;
        extendDeadline();
        return;
      }
      return finish(valueType == utf8String ? std::move(data) : std::string());
    }
    if (type == XCB_PROPERTY_NOTIFY && incremental) {
      auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
      if (e->window != window || e->atom != property || e->state != XCB_PROPERTY_NEW_VALUE) return;
      xcb_atom_t valueType;
      std::string data;
      if (!takeProperty(&valueType, &data)) return finish({});
      if (data.empty()) return finish(std::move(buffer));  // a zero-length chunk ends the transfer
      buffer += data;
      extendDeadline();
    }
  }

  const QLoggingCategory& log;
  std::unique_ptr<x11::XcbConnection> conn;
  xcb_connection_t* c;
  uint8_t xfixesEvent;
  xcb_window_t window = 0;
  xcb_atom_t clipboard = 0, primary = 0, utf8String = 0, incr = 0, property = 0;
  std::atomic<uint64_t> changes{0};
  int wakeFd = -1;

  std::mutex mutex;  // requests, active, stopping (also set when the connection broke)
  std::deque<Request> requests;
  Promise active;
  bool stopping = false;

  xcb_atom_t selection = XCB_ATOM_NONE;  // of the active request
  bool incremental = false;
  std::string buffer;
  Clock::time_point deadline;  // for the owner's next answer
  Clock::time_point giveUpAt;  // for the whole transfer
  std::thread reader;
};

tolvek::Result<std::unique_ptr<ClipboardSourceX11>> ClipboardSourceX11::connect(const std::string& display) {
  using R = tolvek::Result<std::unique_ptr<ClipboardSourceX11>>;
  std::unique_ptr<x11::XcbConnection> conn =
      x11::XcbConnection::open(display.empty() ? nullptr : display.c_str());
  if (!conn) return R::failure("cannot connect to the X server");
  // XFixes requests are refused until the client has announced the version it speaks.
  if (!conn->xfixesAtLeast(2, 0)) return R::failure("the X server has no XFIXES extension");
  uint8_t firstEvent = xcb_get_extension_data(conn->get(), &xcb_xfixes_id)->first_event;
  return std::unique_ptr<ClipboardSourceX11>(
      new ClipboardSourceX11(std::make_unique<Impl>(std::move(conn), firstEvent)));
}

ClipboardSourceX11::ClipboardSourceX11(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClipboardSourceX11::~ClipboardSourceX11() = default;

uint64_t ClipboardSourceX11::changeCount() const { return impl_->changes.load(); }

QCoro::Task<std::string> ClipboardSourceX11::readText() { return readSelectionText(impl_->clipboard); }

QCoro::Task<std::string> ClipboardSourceX11::readSelection() { return readSelectionText(impl_->primary); }

QCoro::Task<std::string> ClipboardSourceX11::readSelectionText(uint32_t selection) {
  auto [text, answer] = EventStream<std::string>::make();
  auto promise = std::make_shared<EventStream<std::string>::Continuation>(std::move(answer));
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stopping) co_return std::string();
    impl_->requests.push_back({promise, selection});
  }
  impl_->wake();
  co_return (co_await text.next()).value_or(std::string());
}

}  // namespace kestrune

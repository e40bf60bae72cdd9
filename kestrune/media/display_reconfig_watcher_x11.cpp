// X11 change events: RandR screen/CRTC/output/resource notifies, and root ConfigureNotify, the
// only event a RandR monitor being added or removed produces. DPMS has no event, so its state
// is polled while the server has the extension.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/dpms.h>
#include <xcb/randr.h>

#include <cerrno>

#include "kestrune/media/display_reconfig_watcher.h"
#include "kestrune/platform/x11/randr_monitors.h"
#include "kestrune/platform/x11/xcb_connection.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {
namespace {

constexpr int kDpmsPollMs = 1000;

const QLoggingCategory& log() { return tolvek::TVKLog::logger("display-reconfig"); }

struct ReaderState {
  std::unique_ptr<x11::XcbConnection> conn;
  int stopFd = -1;
  uint8_t randrEventBase = 0;
  bool hasRandr = false;
  bool hasDpms = false;
  ~ReaderState() {
    if (stopFd >= 0) close(stopFd);
  }
};

// Drains queued events; true when one of them is a display change.
bool drainChanges(ReaderState& s) {
  bool changed = false;
  while (xcb_generic_event_t* raw = xcb_poll_for_event(s.conn->get())) {
    x11::XcbReply<xcb_generic_event_t> ev(raw);
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
      auto* cfg = reinterpret_cast<xcb_configure_notify_event_t*>(ev.get());
      if (cfg->window == s.conn->root()) changed = true;
    } else if (s.hasRandr && (type == s.randrEventBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                              type == s.randrEventBase + XCB_RANDR_NOTIFY)) {
      changed = true;
    }
  }
  return changed;
}

void readEvents(std::shared_ptr<ReaderState> s, std::function<void()> schedule) {
  bool asleep = s->hasDpms && x11::displaysAsleep(*s->conn);
  pollfd fds[2] = {{s->conn->fileDescriptor(), POLLIN, 0}, {s->stopFd, POLLIN, 0}};
  while (true) {
    bool changed = drainChanges(*s);
    if (s->conn->hasError()) {
      qCWarning(log(), "display events stopped: X connection lost");
      return;
    }
    if (s->hasDpms) {
      const bool nowAsleep = x11::displaysAsleep(*s->conn);
      changed = changed || nowAsleep != asleep;
      asleep = nowAsleep;
      // The DPMS round trip may have queued events; pick them up before sleeping in poll.
      changed = drainChanges(*s) || changed;
    }
    if (changed) schedule();
    fds[0].revents = fds[1].revents = 0;
    const int n = poll(fds, 2, s->hasDpms ? kDpmsPollMs : -1);
    if (n < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

}  // namespace

class DisplayReconfigWatcher::EventReader {
 public:
  EventReader(std::shared_ptr<ReaderState> state, std::function<void()> schedule)
      : state_(state), worker_(readEvents, state, std::move(schedule)) {}
  ~EventReader() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(state_->stopFd, &one, sizeof one);
    finish(worker_);
  }

 private:
  std::shared_ptr<ReaderState> state_;
  std::thread worker_;
};

std::shared_ptr<DisplayReconfigWatcher::EventReader> DisplayReconfigWatcher::startEventReader(
    std::function<void()> schedule) {
  auto state = std::make_shared<ReaderState>();
  state->conn = x11::XcbConnection::open();
  if (!state->conn) {
    qCWarning(log(), "display events unavailable: cannot open the X display");
    return nullptr;
  }
  state->stopFd = eventfd(0, EFD_CLOEXEC);
  if (state->stopFd < 0) return nullptr;
  auto& conn = *state->conn;

  // Selected here, before start() returns, so no change made after it can be missed.
  const uint32_t rootMask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(conn.get(), conn.root(), XCB_CW_EVENT_MASK, rootMask);
  if (conn.randrAtLeast(1, 2)) {
    uint16_t mask = XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                    XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE;
    if (conn.randrAtLeast(1, 4)) mask |= XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE;
    xcb_randr_select_input(conn.get(), conn.root(), mask);
    state->hasRandr = true;
    state->randrEventBase = xcb_get_extension_data(conn.get(), &xcb_randr_id)->first_event;
  }
  state->hasDpms = conn.hasExtension(&xcb_dpms_id);
  conn.sync();
  return std::make_shared<EventReader>(state, std::move(schedule));
}

}  // namespace kestrune

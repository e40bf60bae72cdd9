#pragma once
// One connection to the X server with what every X11 backend needs first: the default screen's
// root window, atoms, extension checks and error-checked requests. xcb itself is thread-safe.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune::x11 {

// xcb hands out malloc'd replies and events.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Takes the error of a request that has a reply. Given none, xcb queues the error as an event,
// which piles up on a connection that never reads events (a grab failing 30 times a second).
class XcbErrorSlot {
 public:
  XcbErrorSlot() = default;
  ~XcbErrorSlot() { std::free(error_); }
  XcbErrorSlot(const XcbErrorSlot&) = delete;
  XcbErrorSlot& operator=(const XcbErrorSlot&) = delete;
  // For the reply call's error argument; drops an error kept from an earlier call.
  xcb_generic_error_t** out() {
    std::free(error_);
    error_ = nullptr;
    return &error_;
  }
  const xcb_generic_error_t* get() const { return error_; }

 private:
  xcb_generic_error_t* error_ = nullptr;
};

class XcbConnection {
 public:
  // Connects to `displayName` (nullptr: $DISPLAY). nullptr when no server accepts us.
  static std::unique_ptr<XcbConnection> open(const char* displayName = nullptr);
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  xcb_connection_t* get() const { return conn_; }
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  int fileDescriptor() const;
  // True once the connection is broken (server gone, protocol error); it never recovers.
  bool hasError() const;
  void flush();
  // Round trip: everything sent before has been processed. False when the connection broke.
  bool sync();

  // Waits for a request sent with a *_checked call. On failure stores the X error code.
  bool check(xcb_void_cookie_t cookie, uint8_t* errorCode = nullptr);

  // XCB_ATOM_NONE when it cannot be interned (or does not exist and onlyIfExists is set).
  xcb_atom_t internAtom(std::string_view name, bool onlyIfExists = false);
  // Empty for an unknown atom.
  std::string atomName(xcb_atom_t atom);

  // The server announces `ext` (xcb caches the answer).
  bool hasExtension(xcb_extension_t* ext);
  // Version handshakes; each must succeed before that extension's other requests are used.
  bool randrAtLeast(uint32_t major, uint32_t minor);
  bool xfixesAtLeast(uint32_t major, uint32_t minor);
  bool shmAvailable();

 private:
  XcbConnection(xcb_connection_t* conn, xcb_screen_t* screen) : conn_(conn), screen_(screen) {}

  xcb_connection_t* conn_;
  xcb_screen_t* screen_;
  // Negotiated versions, major * 1000 + minor; -1 before the handshake, 0 when unavailable.
  int randrVersion_ = -1;
  int xfixesVersion_ = -1;
};

}  // namespace kestrune::x11

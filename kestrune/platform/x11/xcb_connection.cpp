/*
 * Wraps one xcb connection and the screen picked when it opened, with helpers that each turn a
 * request into one blocking round trip. Replies are held in XcbReply so they are freed on every
 * return path. The RandR and XFixes version handshakes run once per connection, and their results
 * are cached in fields that later checks compare against.
 */
#include "kestrune/platform/x11/xcb_connection.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace kestrune::x11 {

std::unique_ptr<XcbConnection> XcbConnection::open(const char* displayName) {
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(displayName, &screenNumber);
  // xcb_connect returns a connection object even on failure, and it still has to be disconnected.
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  // Steps to the screen number taken from the display name; ":0.1" selects the second root.
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  // A screen number past the end of the setup's list fails like a refused connection.
  if (it.rem == 0 || it.data == nullptr) {
    xcb_disconnect(conn);
    return nullptr;
  }
  return std::unique_ptr<XcbConnection>(new XcbConnection(conn, it.data));
}

XcbConnection::~XcbConnection() { xcb_disconnect(conn_); }

int XcbConnection::fileDescriptor() const { return xcb_get_file_descriptor(conn_); }

bool XcbConnection::hasError() const { return xcb_connection_has_error(conn_) != 0; }

void XcbConnection::flush() { xcb_flush(conn_); }

bool XcbConnection::sync() {
  // GetInputFocus is a cheap request with a reply. Its answer cannot come back before the requests
  // sent earlier have been processed.
  XcbReply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  return reply != nullptr;
}

bool XcbConnection::check(xcb_void_cookie_t cookie, uint8_t* errorCode) {
  // A null result means either success or a broken connection. hasError() tells them apart, and
  // the broken case reports code 0.
  XcbReply<xcb_generic_error_t> error(xcb_request_check(conn_, cookie));
  if (!error) {
    if (hasError()) {
      if (errorCode) *errorCode = 0;
      return false;
    }
    return true;
  }
  if (errorCode) *errorCode = error->error_code;
  return false;
}

xcb_atom_t XcbConnection::internAtom(std::string_view name, bool onlyIfExists) {
  XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn_, xcb_intern_atom(conn_, onlyIfExists ? 1 : 0, static_cast<uint16_t>(name.size()), name.data()),
      nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string XcbConnection::atomName(xcb_atom_t atom) {
  XcbReply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

bool XcbConnection::hasExtension(xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(conn_, ext);
  return data != nullptr && data->present;
}

bool XcbConnection::randrAtLeast(uint32_t major, uint32_t minor) {
  // The first call does the handshake and later calls read the cache. A missing extension or a
  // failed query leaves 0, so every later check fails and the handshake is never retried.
  if (randrVersion_ < 0) {
    randrVersion_ = 0;
    if (hasExtension(&xcb_randr_id)) {
      // Ask for the newest version we know; the server answers with what it speaks.
      XcbReply<xcb_randr_query_version_reply_t> reply(
          xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 6), nullptr));
      // Version 1.6 packs to 1006, and asking for (1, 5) compares 1006 >= 1005.
      if (reply) randrVersion_ = static_cast<int>(reply->major_version * 1000 + reply->minor_version);
    }
  }
  return randrVersion_ >= static_cast<int>(major * 1000 + minor);
}

bool XcbConnection::xfixesAtLeast(uint32_t major, uint32_t minor) {
  if (xfixesVersion_ < 0) {
    xfixesVersion_ = 0;
    if (hasExtension(&xcb_xfixes_id)) {
      // Asks for 6.0, and the cached value is whatever the server answers.
      XcbReply<xcb_xfixes_query_version_reply_t> reply(
          xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 6, 0), nullptr));
      if (reply) xfixesVersion_ = static_cast<int>(reply->major_version * 1000 + reply->minor_version);
    }
  }
  return xfixesVersion_ >= static_cast<int>(major * 1000 + minor);
}

bool XcbConnection::shmAvailable() {
  // Any answered query counts as available; no version is compared.
  if (!hasExtension(&xcb_shm_id)) return false;
  XcbReply<xcb_shm_query_version_reply_t> reply(
      xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
  return reply != nullptr;
}

}  // namespace kestrune::x11

/*
 * Exercises XcbConnection. Opening fails when no server answers and when the display name is
 * malformed. Atoms intern and read back, the RandR, XFIXES and shared-memory extensions report
 * their versions against Xvfb, and check() returns the X error code of a failed checked request.
 */
#include "kestrune/platform/x11/xcb_connection.h"

#include <xcb/randr.h>

#include "support/xvfb_test.h"

namespace kestrune::x11 {
namespace {

TEST(XcbConnectionOpen, FailsWithoutServer) {
  EXPECT_EQ(XcbConnection::open(":32123"), nullptr);
  EXPECT_EQ(XcbConnection::open("not a display"), nullptr);
}

class XcbConnectionTest : public testsupport::XvfbTest {};

TEST_F(XcbConnectionTest, AtomsRoundTrip) {
  auto conn = XcbConnection::open();
  ASSERT_NE(conn, nullptr);
  // With only-if-exists set, a name nobody has interned yet gives XCB_ATOM_NONE. Once it is
  // interned without that flag, the same lookup returns the new atom.
  EXPECT_EQ(conn->internAtom("KTN_TEST_ATOM", true), static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  const xcb_atom_t atom = conn->internAtom("KTN_TEST_ATOM");
  ASSERT_NE(atom, static_cast<xcb_atom_t>(XCB_ATOM_NONE));
  EXPECT_EQ(conn->internAtom("KTN_TEST_ATOM", true), atom);
  EXPECT_EQ(conn->atomName(atom), "KTN_TEST_ATOM");
  // An id that no atom was interned at reads back as an empty name, and hasError stays false
  // afterwards.
  EXPECT_EQ(conn->atomName(0x7ffffff0), "");
  EXPECT_FALSE(conn->hasError());
}

TEST_F(XcbConnectionTest, ExtensionsOfXvfb) {
  auto conn = XcbConnection::open(display().c_str());
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(conn->hasExtension(&xcb_randr_id));
  EXPECT_TRUE(conn->randrAtLeast(1, 5));
  EXPECT_FALSE(conn->randrAtLeast(9, 0));
  EXPECT_TRUE(conn->xfixesAtLeast(4, 0));
  EXPECT_TRUE(conn->shmAvailable());
}

TEST_F(XcbConnectionTest, CheckReportsTheXError) {
  auto conn = XcbConnection::open();
  ASSERT_NE(conn, nullptr);
  // Destroying a window that does not exist: BadWindow (3).
  uint8_t code = 0;
  EXPECT_FALSE(conn->check(xcb_destroy_window_checked(conn->get(), 0x1234567), &code));
  EXPECT_EQ(code, XCB_WINDOW);
  // A checked request that succeeds returns true, and sync() then completes a round trip without
  // error.
  EXPECT_TRUE(conn->check(xcb_map_window_checked(conn->get(), conn->root())));
  EXPECT_TRUE(conn->sync());
}

}  // namespace
}  // namespace kestrune::x11

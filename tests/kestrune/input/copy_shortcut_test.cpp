/*
 * Checks copyShortcutForWindowClass against instance and class name pairs. Ordinary and unnamed
 * windows get Control-C, and terminals get Control-Shift-C, including an unlisted one recognised
 * by its name. The xterm family gets no shortcut at all.
 */
#include "kestrune/input/copy_shortcut.h"

#include <gtest/gtest.h>

namespace {

using kestrune::CopyShortcut;

TEST(CopyShortcut, TerminalsAreToldByTheirWindowClass) {
  struct Case {
    const char* instance;
    const char* className;
    CopyShortcut expected;
  };
  const Case cases[] = {
      {"gedit", "Gedit", CopyShortcut::controlC},
      {"Navigator", "firefox", CopyShortcut::controlC},
      {"", "", CopyShortcut::controlC},
      {"gnome-terminal-server", "Gnome-terminal", CopyShortcut::controlShiftC},
      {"konsole", "konsole", CopyShortcut::controlShiftC},
      {"Alacritty", "Alacritty", CopyShortcut::controlShiftC},
      {"org.gnome.Console", "Kgx", CopyShortcut::controlShiftC},
      {"st-256color", "st-256color", CopyShortcut::controlShiftC},
      {"some-new-terminal", "Some-new-terminal", CopyShortcut::controlShiftC},  // by its name
      {"xterm", "XTerm", CopyShortcut::none},                                   // copies by selecting
      {"urxvt", "URxvt", CopyShortcut::none},
      {"", "UXTerm", CopyShortcut::none},
  };
  // The instance and class are streamed into each failure message so a failing row can be
  // identified.
  for (const Case& c : cases) {
    EXPECT_EQ(kestrune::copyShortcutForWindowClass(c.instance, c.className), c.expected)
        << c.instance << " / " << c.className;
  }
}

}  // namespace

#pragma once
// The copy shortcut a window takes, told from its X window class. Terminals read Control-C as an
// interrupt for the program they run; most copy on Control-Shift-C, and the classic ones copy
// only by selecting (PRIMARY), where any Control-C would reach the program.
#include <string_view>

namespace kestrune {

enum class CopyShortcut { controlC, controlShiftC, none };

// From the two parts of WM_CLASS (instance and class); unknown windows take Control-C.
CopyShortcut copyShortcutForWindowClass(std::string_view instance, std::string_view className);

}  // namespace kestrune

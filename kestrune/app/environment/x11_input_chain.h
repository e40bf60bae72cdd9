#pragma once
// The host's input chain on X11: one InputInjector (XTest) shared by the ClipboardBridge
// (XFixes) and the InputRouter. Without an X server or its extensions, input and clipboard
// requests are dropped with a warning and the host still serves video.
#include <memory>

namespace kestrune {

class InputRouting;

std::shared_ptr<InputRouting> makeX11InputChain();

}  // namespace kestrune

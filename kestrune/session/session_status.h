#pragma once
// The host session's coarse state, shown to the user. The session itself only sets idle,
// waitingForViewer and viewerConnected; the other two exist for the user interface's texts.
namespace kestrune {

enum class SessionStatus { idle, connecting, waitingForViewer, viewerConnected, reconnecting };

}  // namespace kestrune

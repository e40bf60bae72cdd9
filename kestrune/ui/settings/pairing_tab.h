#pragma once
// The Pairing tab: a reminder card while remote connection is off, a warning while the keyring
// cannot keep the pairing, the display name, the QR code with the session id, regeneration and
// the note on what regeneration does.
#include "kestrune/ui/common/ui_context.h"

class QWidget;

namespace kestrune {

class PairingTab {
 public:
  PairingTab() = delete;

  static constexpr const char* kRemoteOffCard = "remoteOffCard";
  static constexpr const char* kKeychainProblem = "keychainProblem";
  static constexpr const char* kTurnOn = "turnOnButton";
  static constexpr const char* kDisplayName = "displayName";
  static constexpr const char* kQrCode = "qrCode";
  static constexpr const char* kSessionId = "sessionId";
  static constexpr const char* kRegenerate = "regenerateButton";

  static QWidget* build(const UiContext& context, QWidget* parent);
};

}  // namespace kestrune

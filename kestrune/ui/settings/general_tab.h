#pragma once
// The General tab: the language menu, then launch at login, remote connection and portable mode
// as switches, and the portable-mode notes.
#include <QString>

#include "kestrune/ui/common/ui_context.h"

class QWidget;

namespace kestrune {

class GeneralTab {
 public:
  GeneralTab() = delete;

  // Object names of the parts a caller may look up.
  static constexpr const char* kLanguage = "languageDropdown";
  static constexpr const char* kLaunchAtLogin = "launchAtLoginSwitch";
  static constexpr const char* kRemote = "remoteSwitch";
  static constexpr const char* kPortable = "portableSwitch";
  static constexpr const char* kPortablePending = "portablePendingNote";

  static QWidget* build(const UiContext& context, QWidget* parent);
  // Writes or removes "languageCode", then switches the string store.
  static void chooseLanguage(const UiContext& context, const QString& code);
};

}  // namespace kestrune

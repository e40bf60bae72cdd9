#pragma once
// The part of the login manager (logind, org.freedesktop.login1) that portable mode needs:
// taking a sleep/lid-switch inhibitor and listing the inhibitors in force. An interface so the
// controller's logic runs against a fake; login_manager_linux.cpp talks to logind over D-Bus.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/system/inhibitor_lock.h"
#include "tolvek/protocol/result.h"

namespace kestrune {

// One row of ListInhibitors.
struct Inhibitor {
  std::string what;  // colon-separated: "sleep:idle:handle-lid-switch"
  std::string who;
  std::string why;
  std::string mode;  // "block" or "delay"
  uint32_t uid = 0;
  uint32_t pid = 0;

  // Whether `what` names `lock` as one of its parts.
  bool covers(const std::string& lock) const;
};

struct InhibitRequest {
  std::string what;
  std::string who;
  std::string why;
  std::string mode;
};

class LoginManager {
 public:
  virtual ~LoginManager() = default;

  // logind on the system bus ($DBUS_SYSTEM_BUS_ADDRESS or the standard socket).
  static std::shared_ptr<LoginManager> systemBus();
  // logind on the bus at `address` (a private bus in tests).
  static std::shared_ptr<LoginManager> atAddress(const std::string& address);

  // Every inhibitor in force; the error text of the bus or of logind when it cannot be asked.
  virtual tolvek::Result<std::vector<Inhibitor>> listInhibitors() = 0;
  // Takes an inhibitor. May wait while polkit asks the user for a password; a refusal or a
  // cancelled prompt comes back as an error with logind's text.
  virtual tolvek::Result<InhibitorLock> inhibit(const InhibitRequest& request) = 0;
};

}  // namespace kestrune

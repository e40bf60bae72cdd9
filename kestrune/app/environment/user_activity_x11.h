#pragma once
// Wakes the X displays when a viewer arrives and none is active: resets the screen saver and
// forces DPMS on, the X11 form of declaring user activity.
#include <string>

#include "kestrune/session/user_activity.h"

namespace kestrune {

class UserActivityX11 final : public UserActivity {
 public:
  // Connects to $DISPLAY for each call: it happens once per viewer at most.
  void declare(std::string name) override;
};

}  // namespace kestrune

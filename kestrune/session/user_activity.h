#pragma once
// Wakes sleeping displays by reporting user activity to the system, when a viewer arrives and
// no display is active.
#include <string>

namespace kestrune {

class UserActivity {
 public:
  virtual ~UserActivity() = default;
  // `name` says who asks (for the system's records). Returns at once.
  virtual void declare(std::string name) = 0;
};

}  // namespace kestrune

#pragma once
// The plain-text milestone log ("HH:mm:ss.SSS [category] message" lines). Callable from any
// thread; never waits for the disk.
#include <memory>
#include <string_view>

namespace kestrune {

class MilestoneLog {
 public:
  virtual ~MilestoneLog() = default;
  virtual void log(std::string_view category, std::string_view message) = 0;

  // The process's shared file log.
  static std::shared_ptr<MilestoneLog> shared();
};

}  // namespace kestrune

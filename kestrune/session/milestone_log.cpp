/*
 * MilestoneLog::shared() returns one process-wide object, built on first call, that forwards each
 * line to tolvek::FileLog::shared().
 */
#include "kestrune/session/milestone_log.h"

#include "tolvek/log/file_log.h"

namespace kestrune {

namespace {

class SharedFileLog final : public MilestoneLog {
 public:
  void log(std::string_view category, std::string_view message) override {
    tolvek::FileLog::shared().log(category, message);
  }
};

}  // namespace

std::shared_ptr<MilestoneLog> MilestoneLog::shared() {
  // Function-local static: built once, thread-safely, and shared by every caller.
  static const std::shared_ptr<MilestoneLog> log = std::make_shared<SharedFileLog>();
  return log;
}

}  // namespace kestrune

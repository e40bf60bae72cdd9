#pragma once
// Tells the user what "Check for Updates…" found. The update feed is read by Updater; the texts
// are the updater's own, in English, like a third-party update framework's windows.
#include <QString>

namespace kestrune {

struct UpdateCheckResult;

class UpdateNotice {
 public:
  UpdateNotice() = delete;

  static QString message(const UpdateCheckResult& result, const QString& currentVersion);
  // A message box with message(); returns at once.
  static void show(const UpdateCheckResult& result, const QString& currentVersion);
};

}  // namespace kestrune

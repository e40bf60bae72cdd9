#pragma once
// Per-component system-log categories. Every component keeps the category it gets here and
// writes through qCInfo/qCWarning/qCCritical(...); names match the component list exactly.
#include <QLoggingCategory>
#include <string_view>

namespace tolvek {

struct TVKLog {
  // Logging subsystem shared by the application and the kit (also the application id).
  static constexpr const char* subsystem = "app.orvane.Orvane";

  // Returns the category named `category` ("host-session", "capture", ...). The object lives
  // for the rest of the process, so callers may keep a reference. Thread-safe.
  static const QLoggingCategory& logger(std::string_view category);
};

}  // namespace tolvek

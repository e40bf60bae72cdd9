/*
 * Keeps one QLoggingCategory per name for the rest of the process, created on first request under
 * a mutex. The map's std::less<> comparator lets lookups take a string_view without building a
 * string.
 */
#include "tolvek/log/tvk_log.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tolvek {

const QLoggingCategory& TVKLog::logger(std::string_view category) {
  // QLoggingCategory keeps the name pointer, so names are stored beside their categories.
  struct Entry {
    std::string name;
    std::unique_ptr<QLoggingCategory> category;
  };
  static std::mutex mutex;
  static std::map<std::string, Entry, std::less<>> categories;

  std::lock_guard lock(mutex);
  auto it = categories.find(category);
  if (it == categories.end()) {
    auto name = std::string(category);
    it = categories.emplace(name, Entry{name, nullptr}).first;
    // The category is built after emplace so that it points at the name stored in the map node,
    // which std::map never moves.
    it->second.category = std::make_unique<QLoggingCategory>(it->second.name.c_str());
  }
  return *it->second.category;
}

}  // namespace tolvek

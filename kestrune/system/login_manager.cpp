/*
 * Splits `what` at colons and matches whole parts only, so "sleep:idle" covers "idle" but not
 * "id".
 */
#include "kestrune/system/login_manager.h"

#include <string_view>

namespace kestrune {

bool Inhibitor::covers(const std::string& lock) const {
  std::string_view rest = what;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    if (rest.substr(0, colon) == lock) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace kestrune

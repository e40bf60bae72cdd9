/*
 * Raises the soft open-file limit to the hard one and reports both as longs, with -1 meaning
 * unlimited.
 */
#include "kestrune/app/descriptor_limit.h"

#include <sys/resource.h>

namespace kestrune {

DescriptorLimit raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If setrlimit fails, limit keeps the old values, so the result shows what is in force.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const auto asLong = [](rlim_t v) { return v == RLIM_INFINITY ? -1L : long(v); };
  return {asLong(limit.rlim_cur), asLong(limit.rlim_max)};
}

}  // namespace kestrune

#pragma once
// The desktop often starts programs with a soft limit of 1024 open descriptors, far below the
// hard limit. The host raises it at start, so that its own caps on connections decide how many
// it keeps, not a limit a burst of strangers' sockets can reach.

namespace kestrune {

struct DescriptorLimit {
  long soft = 0;
  long hard = 0;
};

// Raises the soft limit on open descriptors to the hard limit; returns the limits in force
// afterwards (unchanged when raising fails).
DescriptorLimit raiseDescriptorLimit();

}  // namespace kestrune

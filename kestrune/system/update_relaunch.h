#pragma once
// Set once the updater is about to relaunch the host for an update; portable mode reads it at
// termination and then leaves the power state alone. Only ever goes from false to true.
namespace kestrune {

struct UpdateRelaunch {
  static bool inProgress();
  static void markInProgress();
};

}  // namespace kestrune

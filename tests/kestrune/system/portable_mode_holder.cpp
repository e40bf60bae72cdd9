// A host stand-in for the logind tests: enters portable mode on the system bus, says so on
// stdout, and then waits. "quit" on stdin runs the termination reset and exits; "relaunch"
// first marks an update relaunch. Killing it shows what logind does when the holder dies.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>

#include "kestrune/system/portable_mode_controller.h"
#include "kestrune/system/update_relaunch.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kestrune::PortableModeController controller;
  const auto error = controller.enter();
  std::printf("%s\n", error ? ("failed " + error->description()).c_str() : "entered");
  std::fflush(stdout);
  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "relaunch") kestrune::UpdateRelaunch::markInProgress();
    if (command == "quit") {
      controller.forceResetOnShutdown();
      std::printf("reset done\n");
      std::fflush(stdout);
      return 0;
    }
  }
  return 0;
}

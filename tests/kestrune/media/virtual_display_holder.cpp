// A host stand-in that brings up the virtual display, says so on stdout and waits to be killed:
// what a crashed host leaves behind.
#include <cstdio>
#include <iostream>
#include <string>

#include "kestrune/shims/virtual_display_shim.h"

int main() {
  char error[256] = {};
  const uint32_t id = KTNVirtualDisplayCreate(1920, 1080, 1, "Orvane Portable", error, sizeof error);
  std::printf("%s\n", id ? "created" : error);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

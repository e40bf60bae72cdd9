// Dies the way the test asks, after installing the crash handlers: crash_helper <dir> <how>.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrune/system/crash_report_writer.h"

namespace {

volatile bool never = false;
volatile int* volatile lowAddress = reinterpret_cast<int*>(uintptr_t(8));

// Not a tail call, and too big to keep in registers: the stack really grows.
int recurse(int depth) {
  if (never) return 0;
  volatile char frame[512];
  frame[depth % sizeof frame] = char(depth);
  return recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (!kestrune::CrashReportWriter::install(argv[1], "9.9.9 \"test\"\\build")) return 3;

  const char* how = argv[2];
  if (std::strcmp(how, "segv") == 0) *lowAddress = 1;
  if (std::strcmp(how, "abort") == 0) std::abort();
  if (std::strcmp(how, "fpe") == 0) std::raise(SIGFPE);
  if (std::strcmp(how, "overflow") == 0) return recurse(0);
  return 4;
}

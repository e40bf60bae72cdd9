#pragma once
// Writes a crash report when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGSYS), then lets the signal take its usual course (core dump, exit status).
// The handler only uses async-signal-safe calls: everything it needs is prepared at install().
//
// Report: <directory>/crash-<unix seconds>-<pid>.json, written under a ".tmp" name and renamed
// when complete, one JSON object:
//   {"type":"crash","signal":11,"signalName":"SIGSEGV","code":1,"faultAddress":"0x0",
//    "time":1700000000,"pid":1234,"version":"0.1.0","frames":["0x55d0c0ffee",...],
//    "modules":["55d0c0000000-55d0c0100000 r-xp ... /usr/bin/orvane",...]}
// "modules" are the executable mappings, so frame addresses can be symbolised later.
#include <string>

namespace kestrune {

struct CrashReportWriter {
  // Creates `directory` (and its parents) and installs the handlers for the whole process.
  // Calling it again switches the directory. False when the directory cannot be made or is too
  // long, or a handler could not be installed.
  static bool install(const std::string& directory, const std::string& version);
};

}  // namespace kestrune

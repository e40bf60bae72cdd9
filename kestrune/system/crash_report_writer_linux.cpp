// Everything reachable from onFatalSignal() is async-signal-safe: no allocation, no locks, no
// stdio; only open/read/write/fsync/rename/close, clock_gettime, getpid, sigaction and raise,
// on buffers prepared at install time.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QString>
#include <atomic>
#include <cerrno>

#include "kestrune/system/crash_report_writer.h"

namespace kestrune {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
constexpr size_t kMaxFrames = 64;
constexpr size_t kAltStackSize = 64 * 1024;

char gDirectory[1024];
char gVersion[128];  // already JSON-escaped
std::atomic<bool> gHandling{false};
alignas(16) char gAltStack[kAltStackSize];

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "unknown";
  }
}

// Writes `v` in decimal to `text` (room for 21 characters, no terminator); returns the length.
size_t formatDecimal(uint64_t v, char* text) {
  char digits[21];
  size_t n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  return n;
}

// Buffered writes to one descriptor, formatting without the C library's locale-aware routines.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { flush(); }

  Out& raw(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) put(s[i]);
    return *this;
  }
  Out& raw(const char* s) { return raw(s, strlen(s)); }
  Out& number(uint64_t v) {
    char text[21];
    return raw(text, formatDecimal(v, text));
  }
  Out& signedNumber(int64_t v) {
    if (v < 0) {
      put('-');
      return number(uint64_t(0) - uint64_t(v));
    }
    return number(uint64_t(v));
  }
  Out& hex(uintptr_t v) {
    raw("0x");
    char digits[2 * sizeof v];
    size_t n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 0xf];
      v >>= 4;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
    return *this;
  }
  // A JSON string body: quotes, backslashes and control characters escaped.
  Out& escaped(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '"' || c == '\\') {
        put('\\');
        put(char(c));
      } else if (c < 0x20) {
        raw("\\u00");
        put("0123456789abcdef"[c >> 4]);
        put("0123456789abcdef"[c & 0xf]);
      } else {
        put(char(c));
      }
    }
    return *this;
  }
  void flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  int fd_;
  char buffer_[2048];
  size_t used_ = 0;
};

// Appends the executable mappings of /proc/self/maps as JSON strings.
void writeModules(Out& out) {
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  char chunk[1024];
  char line[512];
  size_t lineLength = 0;
  bool first = true;
  auto takeLine = [&] {
    // "start-end perms ...": the permissions are the second field.
    const char* space = static_cast<const char*>(memchr(line, ' ', lineLength));
    if (space && size_t(space - line) + 4 < lineLength && space[3] == 'x') {
      if (!first) out.raw(",");
      first = false;
      out.raw("\"").escaped(line, lineLength).raw("\"");
    }
    lineLength = 0;
  };
  for (;;) {
    const ssize_t n = ::read(maps, chunk, sizeof chunk);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        takeLine();
      } else if (lineLength < sizeof line) {
        line[lineLength++] = chunk[i];  // longer lines are cut
      }
    }
  }
  if (lineLength > 0) takeLine();
  ::close(maps);
}

// "<dir>/crash-<seconds>-<pid>.json" plus `suffix`, into `path`.
void reportPath(char* path, size_t size, int64_t seconds, pid_t pid, const char* suffix) {
  size_t used = 0;
  auto add = [&](const char* s) {
    while (*s && used + 1 < size) path[used++] = *s++;
  };
  auto addNumber = [&](uint64_t v) {
    char text[22];
    text[formatDecimal(v, text)] = '\0';
    add(text);
  };
  add(gDirectory);
  add("/crash-");
  addNumber(uint64_t(seconds < 0 ? 0 : seconds));
  add("-");
  addNumber(uint64_t(pid));
  add(".json");
  add(suffix);
  path[used] = '\0';
}

void writeReport(int sig, const siginfo_t* info) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const pid_t pid = getpid();
  char temporary[sizeof gDirectory + 64];
  char finalPath[sizeof gDirectory + 64];
  reportPath(temporary, sizeof temporary, now.tv_sec, pid, ".tmp");
  reportPath(finalPath, sizeof finalPath, now.tv_sec, pid, "");

  const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  {
    Out out(fd);
    out.raw("{\"type\":\"crash\",\"signal\":").number(uint64_t(sig));
    out.raw(",\"signalName\":\"").raw(signalName(sig)).raw("\"");
    out.raw(",\"code\":").signedNumber(info ? info->si_code : 0);
    // Only a fault the kernel raised (si_code > 0) has an address; a sent signal has none.
    if (info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE)) {
      out.raw(",\"faultAddress\":\"").hex(reinterpret_cast<uintptr_t>(info->si_addr)).raw("\"");
    }
    out.raw(",\"time\":").signedNumber(now.tv_sec);
    out.raw(",\"pid\":").number(uint64_t(pid));
    out.raw(",\"version\":\"").raw(gVersion).raw("\"");
    void* frames[kMaxFrames];
    const int count = backtrace(frames, int(kMaxFrames));
    out.raw(",\"frames\":[");
    for (int i = 0; i < count; ++i) {
      if (i > 0) out.raw(",");
      out.raw("\"").hex(reinterpret_cast<uintptr_t>(frames[i])).raw("\"");
    }
    out.raw("],\"modules\":[");
    writeModules(out);
    out.raw("]}\n");
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(temporary, finalPath);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  // Only the first fatal signal is reported; a second thread crashing meanwhile just dies.
  if (!gHandling.exchange(true)) writeReport(sig, info);
  // Back to the default action: a fault re-runs the instruction, a raised signal is raised again
  // once this handler returns (it is blocked until then).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  errno = savedErrno;
  raise(sig);
}

}  // namespace

bool CrashReportWriter::install(const std::string& directory, const std::string& version) {
  if (directory.empty() || directory.size() >= sizeof gDirectory ||
      !QDir().mkpath(QString::fromStdString(directory))) {
    return false;
  }

  // Prepared here so the handler only copies bytes.
  memcpy(gDirectory, directory.c_str(), directory.size() + 1);
  std::string escapedVersion;
  for (const char c : version.substr(0, sizeof gVersion / 2 - 1)) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '"' || c == '\\') escapedVersion += '\\';
    escapedVersion += c;
  }
  memcpy(gVersion, escapedVersion.c_str(), escapedVersion.size() + 1);

  // backtrace() loads the unwinder on first use, which allocates: do that now, not in the handler.
  void* warm[2];
  backtrace(warm, 2);

  // A stack overflow leaves no stack to run the handler on.
  stack_t alt{};
  alt.ss_sp = gAltStack;
  alt.ss_size = sizeof gAltStack;
  sigaltstack(&alt, nullptr);

  struct sigaction action {};
  action.sa_sigaction = &onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (const int sig : kSignals) ok = sigaction(sig, &action, nullptr) == 0 && ok;
  return ok;
}

}  // namespace kestrune

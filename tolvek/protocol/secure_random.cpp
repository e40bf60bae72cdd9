#include "tolvek/protocol/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tolvek {

QByteArray secureRandomBytes(int count) {
  // getrandom() directly rather than QRandomGenerator::system(): Qt quietly falls back to a
  // time-seeded generator when the system source is unusable, and a guessable nonce or
  // pairing secret is worse than not running.
  QByteArray bytes(count, '\0');
  qsizetype filled = 0;
  while (filled < count) {
    const ssize_t n = getrandom(bytes.data() + filled, static_cast<size_t>(count - filled), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fputs("secure random source failed\n", stderr);
      std::abort();
    }
    filled += n;
  }
  return bytes;
}

}  // namespace tolvek

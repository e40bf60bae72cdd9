// The relay's "key = value" configuration file: reading never crashes, and whatever it accepts
// keeps the relay's own rules (plain ws only on loopback, TLS files and TURN settings in pairs).
#include <unistd.h>

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_check.h"
#include "relay/relay_config.h"

namespace {

// Files in a private folder, made once per process.
struct Files {
  std::string config;
  std::string secret;
  Files() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-fuzz-relay-config.XXXXXX";
    fuzzing::check(mkdtemp(dir.data()) != nullptr, "temporary folder");
    config = dir + "/relay.conf";
    secret = dir + "/turn-secret";
    write(secret, "c2VjcmV0\n");
  }
  static void write(const std::string& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    fuzzing::check(f != nullptr, "writable temporary file");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Files files;
  if (size == 0) return 0;
  // The first byte chooses whether the command line names the TURN secret file (it wins over
  // the file's own line); otherwise a file naming one is skipped, so that no input makes the
  // fuzzer read arbitrary paths such as /dev/zero.
  const bool secretOnCommandLine = data[0] & 1;
  const std::string_view text = fuzzing::asText(data + 1, size - 1);
  if (!secretOnCommandLine && text.find("secret-file") != std::string_view::npos) return 0;
  Files::write(files.config, text);

  QStringList arguments{"--config", QString::fromStdString(files.config)};
  if (secretOnCommandLine) arguments << "--turn-secret-file" << QString::fromStdString(files.secret);
  const auto config = relay::RelayConfig::parse(arguments);
  if (!config) return 0;

  fuzzing::check(config->tls() || config->listenAddress.isLoopback(), "plain ws only on loopback");
  fuzzing::check(config->tlsCertificateFile.isEmpty() == config->tlsKeyFile.isEmpty(), "TLS files in pairs");
  fuzzing::check(config->turn.turnUrls.empty() == config->turn.sharedSecret.empty(), "TURN URL with secret");
  for (const auto& url : config->turn.turnUrls)
    fuzzing::check(url.rfind("turn:", 0) == 0 || url.rfind("turns:", 0) == 0, "TURN URLs are turn(s):");
  for (const auto& url : config->turn.stunUrls)
    fuzzing::check(url.rfind("stun:", 0) == 0 || url.rfind("stuns:", 0) == 0, "STUN URLs are stun(s):");
  const auto ttl = config->turn.ttl.count();
  fuzzing::check(ttl >= 60 && ttl <= 7 * 24 * 3600, "TURN credential lifetime in range");
  return 0;
}

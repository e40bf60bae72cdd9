// The relay's "key = value" configuration file: reading never crashes, and whatever it accepts
// keeps the relay's own rules (plain ws only on loopback, TLS files and TURN settings in pairs).
// The files are served from memory, so no input makes the fuzzer read an arbitrary path.
#include <QStringList>
#include <string>

#include "fuzz/fuzz_check.h"
#include "relay/relay_config.h"

namespace {

const QString kConfigPath = QStringLiteral("/fuzz/relay.conf");
const QString kSecretPath = QStringLiteral("/fuzz/turn-secret");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses whether the command line names the TURN secret file (it wins over
  // the file's own line).
  const bool secretOnCommandLine = data[0] & 1;
  const QString text = QString::fromUtf8(fuzzing::asText(data + 1, size - 1));
  const auto read = [&](const QString& path, QString* error) -> std::optional<QString> {
    if (path == kConfigPath) return text;
    if (path == kSecretPath) return QStringLiteral("c2VjcmV0\n");
    *error = "cannot read " + path + ": No such file or directory";
    return std::nullopt;
  };

  QStringList arguments{"--config", kConfigPath};
  if (secretOnCommandLine) arguments << "--turn-secret-file" << kSecretPath;
  const auto config = relay::RelayConfig::parse(arguments, read);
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

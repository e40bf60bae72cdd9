/*
 * Turns the command line and an optional configuration file into a checked RelayConfig. Both
 * sources are first collected into one map of option names to value lists, the file read through
 * the FileReader passed in, with command-line keys replacing the file's. Each option is then
 * converted and validated in turn, and the first problem ends parsing with a failure carrying a
 * message meant for the user. Checks that tie options together, such as TLS certificate with key
 * or TURN URLs with a secret, run after both of their options are read.
 */
#include "relay/relay_config.h"

#include <QFile>
#include <map>
#include <set>

namespace relay {

namespace {

using R = tolvek::Result<RelayConfig>;

// A scalar key takes its last value; a list key keeps all of them in order.
const std::set<QString> kScalarKeys{"listen",
                                    "port",
                                    "port-file",
                                    "tls-cert",
                                    "tls-key",
                                    "turn-ttl",
                                    "turn-secret-file",
                                    "rooms-per-minute",
                                    "credentials-per-minute"};
const std::set<QString> kListKeys{"turn-url", "stun-url"};

// Later sources replace earlier ones key by key; a list key is replaced as a whole.
using Options = std::map<QString, QStringList>;

bool knownKey(const QString& key) { return kScalarKeys.count(key) || kListKeys.count(key); }

// Splits at the first '=', so values may contain '='; an error names the file and line, such as
// "relay.conf:7".
std::optional<Options> parseFile(const QString& path, const RelayConfig::FileReader& read, QString* error) {
  auto text = read(path, error);
  if (!text) return std::nullopt;
  Options options;
  int number = 0;
  // trimmed() also drops the '\r' of files with CRLF line ends.
  for (const QString& raw : text->split('\n')) {
    ++number;
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype eq = line.indexOf('=');
    const QString key = eq < 0 ? line : line.left(eq).trimmed();
    if (eq < 0 || !knownKey(key)) {
      *error = QString("%1:%2: expected one of the option names as \"key = value\"").arg(path).arg(number);
      return std::nullopt;
    }
    options[key].append(line.mid(eq + 1).trimmed());
  }
  return options;
}

// Accepts "--port=8080" and "--port 8080"; in the second form the next argument is taken as the
// value even when it begins with "--".
std::optional<Options> parseArguments(const QStringList& arguments, QString* configFile, QString* error) {
  Options options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    QString arg = arguments[i];
    if (!arg.startsWith("--")) {
      *error = "unexpected argument: " + arg;
      return std::nullopt;
    }
    arg = arg.mid(2);
    QString value;
    const qsizetype eq = arg.indexOf('=');
    if (eq >= 0) {
      value = arg.mid(eq + 1);
      arg = arg.left(eq);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      *error = "missing value for --" + arg;
      return std::nullopt;
    }
    if (arg == "config") {
      *configFile = value;
    } else if (knownKey(arg)) {
      options[arg].append(value);
    } else {
      *error = "unknown option --" + arg;
      return std::nullopt;
    }
  }
  return options;
}

bool isLoopback(const QHostAddress& address) { return address.isLoopback(); }

}  // namespace

std::optional<QString> RelayConfig::readFromDisk(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + path + ": " + file.errorString();
    return std::nullopt;
  }
  return QString::fromUtf8(file.readAll());
}

R RelayConfig::parse(const QStringList& arguments, const FileReader& read) {
  QString configFile, error;
  // The command line is parsed first, so a bad argument fails before any file is read.
  auto cli = parseArguments(arguments, &configFile, &error);
  if (!cli) return R::failure(error.toStdString());
  Options options;
  if (!configFile.isEmpty()) {
    auto file = parseFile(configFile, read, &error);
    if (!file) return R::failure(error.toStdString());
    options = std::move(*file);
  }
  for (auto& [key, values] : *cli) options[key] = values;  // command line wins

  RelayConfig config;
  // Gives the last value, so "port = 1" followed by "port = 2" in a file yields 2.
  auto scalar = [&](const QString& key) -> std::optional<QString> {
    auto it = options.find(key);
    if (it == options.end() || it->second.isEmpty()) return std::nullopt;
    return it->second.last();
  };

  if (auto v = scalar("listen")) {
    // Only a literal IP address is accepted here.
    if (!config.listenAddress.setAddress(*v))
      return R::failure("--listen needs an IP address, not " + v->toStdString());
  }
  if (auto v = scalar("port")) {
    bool ok = false;
    const uint port = v->toUInt(&ok);
    // Converted as unsigned, so "-1" fails to convert and 70000 fails the range check.
    if (!ok || port > 65535) return R::failure("--port needs a number from 0 to 65535");
    config.port = uint16_t(port);
  }
  if (auto v = scalar("port-file")) config.portFile = *v;
  if (auto v = scalar("tls-cert")) config.tlsCertificateFile = *v;
  if (auto v = scalar("tls-key")) config.tlsKeyFile = *v;
  // Both TLS files or neither; one alone is refused.
  if (config.tlsCertificateFile.isEmpty() != config.tlsKeyFile.isEmpty()) {
    return R::failure("--tls-cert and --tls-key go together");
  }
  // Without TLS, only a loopback listen address is allowed.
  if (!config.tls() && !isLoopback(config.listenAddress)) {
    return R::failure("plain ws/http is served only on a loopback address; give --tls-cert and --tls-key");
  }

  // Every URL is checked only by its scheme prefix and kept in the order given.
  if (auto it = options.find("turn-url"); it != options.end()) {
    for (const QString& url : it->second) {
      if (!url.startsWith("turn:") && !url.startsWith("turns:"))
        return R::failure("--turn-url needs a turn: or turns: URL");
      config.turn.turnUrls.push_back(url.toStdString());
    }
  }
  if (auto it = options.find("stun-url"); it != options.end()) {
    for (const QString& url : it->second) {
      if (!url.startsWith("stun:") && !url.startsWith("stuns:"))
        return R::failure("--stun-url needs a stun: or stuns: URL");
      config.turn.stunUrls.push_back(url.toStdString());
    }
  }
  if (auto v = scalar("turn-secret-file")) {
    // The secret file goes through the same reader, and trimming keeps a trailing newline out of
    // the secret.
    auto secret = read(*v, &error);
    if (!secret) return R::failure(error.toStdString());
    config.turn.sharedSecret = secret->trimmed().toStdString();
    if (config.turn.sharedSecret.empty()) return R::failure("the TURN secret file is empty");
  }
  // TURN URLs and a secret go together; STUN URLs need neither.
  if (config.turn.turnUrls.empty() != config.turn.sharedSecret.empty()) {
    return R::failure("--turn-url and --turn-secret-file go together");
  }
  if (auto v = scalar("turn-ttl")) {
    bool ok = false;
    const int ttl = v->toInt(&ok);
    // 7 * 24 * 3600 is 604800 seconds, one week.
    if (!ok || ttl < 60 || ttl > 7 * 24 * 3600)
      return R::failure("--turn-ttl needs seconds from 60 to 604800");
    config.turn.ttl = std::chrono::seconds(ttl);
  }
  // Both limits share one check, writing through a pointer into the config; an out-of-range value
  // is written but ends parsing at once with a failure.
  for (auto [key, limit] : {std::pair{"rooms-per-minute", &config.roomsPerMinute},
                            std::pair{"credentials-per-minute", &config.credentialsPerMinute}}) {
    if (auto v = scalar(key)) {
      bool ok = false;
      *limit = v->toInt(&ok);
      if (!ok || *limit < 0 || *limit > 100000)
        return R::failure(std::string("--") + key + " needs a number from 0 (no limit) to 100000");
    }
  }
  return config;
}

QString RelayConfig::usage() {
  return QStringLiteral(
      "usage: orvane-relay [--config FILE] [--listen ADDRESS] [--port N] [--port-file FILE]\n"
      "                    [--tls-cert PEM --tls-key PEM]\n"
      "                    [--turn-url URL]... [--stun-url URL]... [--turn-secret-file FILE]\n"
      "                    [--turn-ttl SECONDS] [--rooms-per-minute N] [--credentials-per-minute N]\n"
      "Plain ws/http only on a loopback address; anything else needs --tls-cert and --tls-key.\n"
      "See relay/README.md.\n");
}

}  // namespace relay

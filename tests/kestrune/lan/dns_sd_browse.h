#pragma once
// What avahi-browse shows of the host's DNS-SD service, on a given system bus; for the tests that
// check the advertisement against the private avahi-daemon of scripts/test.sh.
#include <QProcess>
#include <QProcessEnvironment>
#include <optional>
#include <string>
#include <vector>

#include "lan_test_support.h"

namespace lantest {

// One resolved service as avahi-browse -p prints it.
struct Advertised {
  std::string name;
  uint16_t port = 0;
  std::string txt;
};

// Runs `avahi-browse -rpt _orvane._tcp` on the system bus at `bus` while the event loop keeps
// running (the advertiser registers from posted events).
inline std::vector<Advertised> browse(const QString& bus) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus);
  p.setProcessEnvironment(env);
  p.start("avahi-browse", {"-rpt", "_orvane._tcp"});
  spinUntil([&] { return p.state() == QProcess::NotRunning; });
  std::vector<Advertised> out;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split(';');
    if (f.size() >= 10 && f[0] == "=")
      out.push_back({f[3].toStdString(), uint16_t(f[8].toUInt()), f[9].toStdString()});
  }
  return out;
}

inline std::optional<Advertised> find(const std::vector<Advertised>& all, const std::string& name) {
  for (const auto& a : all) {
    if (a.name == name) return a;
  }
  return std::nullopt;
}

// Browses until `name` is advertised (or, with `present` false, no longer is).
inline std::optional<Advertised> browseUntil(const QString& bus, const std::string& name,
                                             bool present = true) {
  std::optional<Advertised> found;
  for (int attempt = 0; attempt < 40; ++attempt) {
    found = find(browse(bus), name);
    if (found.has_value() == present) break;
    spinUntil([] { return false; }, 250);
  }
  return found;
}

}  // namespace lantest

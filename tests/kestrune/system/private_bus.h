#pragma once
// A D-Bus daemon of its own for one test, with nothing on it: the "no logind" machine.
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <string>

namespace systemtest {

class PrivateBus {
 public:
  PrivateBus() {
    if (!dir_.isValid()) return;
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    QTextStream(&file)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type>"
        << "<listen>unix:path=" << dir_.filePath("bus") << "</listen><auth>EXTERNAL</auth>"
        << "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
    file.close();
    daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    // The daemon prints its address once it accepts connections.
    if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(20000)) {
      address_ = daemon_.readLine().trimmed().toStdString();
    }
  }
  ~PrivateBus() {
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not come up.
  const std::string& address() const { return address_; }
  std::string error() const { return daemon_.errorString().toStdString(); }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  std::string address_;
};

}  // namespace systemtest

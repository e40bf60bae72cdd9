#pragma once
// A private XDG_DATA_HOME for one test, so the host's own legacy-file path lands in a temporary
// folder; restores the variable afterwards.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

namespace testsupport {

class PrivateDataHome {
 public:
  PrivateDataHome() : saved_(qgetenv("XDG_DATA_HOME")), wasSet_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
  }
  ~PrivateDataHome() {
    if (wasSet_) {
      qputenv("XDG_DATA_HOME", saved_);
    } else {
      qunsetenv("XDG_DATA_HOME");
    }
  }
  PrivateDataHome(const PrivateDataHome&) = delete;
  PrivateDataHome& operator=(const PrivateDataHome&) = delete;

  QString legacyPath() const { return dir_.path() + "/Kestrune/pairing.json"; }
  bool legacyExists() const { return QFile::exists(legacyPath()); }
  bool writeLegacy(const QByteArray& text) const {
    QDir().mkpath(dir_.path() + "/Kestrune");
    QFile file(legacyPath());
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  }

 private:
  QTemporaryDir dir_;
  QByteArray saved_;
  bool wasSet_;
};

}  // namespace testsupport

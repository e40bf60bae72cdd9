/*
 * Gives one test its own XDG_DATA_HOME and XDG_STATE_HOME under a temporary directory, so code
 * that builds its legacy pairing file and revocation-note paths from them writes there. The
 * variables are set on construction and restored on destruction, and the helpers locate, write and
 * test the files inside.
 */
#pragma once
// A private XDG_DATA_HOME and XDG_STATE_HOME for one test, so the host's own legacy-file and
// revocation-note paths land in a temporary folder; restores both variables afterwards.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

namespace testsupport {

class PrivateDataHome {
 public:
  PrivateDataHome()
      : data_("XDG_DATA_HOME", dir_.path() + "/data"), state_("XDG_STATE_HOME", dir_.path() + "/state") {}
  // A copy would restore the same variables a second time.
  PrivateDataHome(const PrivateDataHome&) = delete;
  PrivateDataHome& operator=(const PrivateDataHome&) = delete;

  QString legacyPath() const { return dir_.path() + "/data/Kestrune/pairing.json"; }
  bool legacyExists() const { return QFile::exists(legacyPath()); }
  bool writeLegacy(const QByteArray& text) const {
    QDir().mkpath(dir_.path() + "/data/Kestrune");
    QFile file(legacyPath());
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  }
  bool revocationNoted() const { return QFile::exists(dir_.path() + "/state/Kestrune/pairing-revoked"); }

 private:
  class Variable {
   public:
    // saved_ and wasSet_ are read before qputenv, so a variable that was unset is unset again
    // afterwards rather than left empty.
    Variable(const char* name, const QString& value)
        : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
      qputenv(name, value.toUtf8());
    }
    ~Variable() {
      if (wasSet_) {
        qputenv(name_, saved_);
      } else {
        qunsetenv(name_);
      }
    }

   private:
    const char* name_;
    QByteArray saved_;
    bool wasSet_;
  };

  // dir_ comes before data_ and state_, so its path exists when they are built, and it is removed
  // only after both are restored.
  QTemporaryDir dir_;
  Variable data_;
  Variable state_;
};

}  // namespace testsupport

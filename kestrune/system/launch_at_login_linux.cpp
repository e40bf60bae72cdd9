/*
 * Implements LaunchAtLogin with XDG autostart files. The effective state comes from the user's
 * entry, or else from the first existing system-wide entry, parsed with DesktopEntry. set()
 * compares that state with the wanted one. To switch on, it writes a user entry that runs the
 * current executable. To switch off, it removes the user entry and, if a system entry still
 * autostarts, shadows it with a hidden user entry. Writes go through QSaveFile, so a failed write
 * leaves the old file in place. Each failure is logged through fail() and returns false.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <optional>

#include "kestrune/system/desktop_entry.h"
#include "kestrune/system/launch_at_login.h"
#include "tolvek/log/file_log.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

// The entry name comes from the logging subsystem name, so user and system entries are matched
// under that one name.
QString entryFileName() {
  return QString::fromLatin1(tolvek::TVKLog::subsystem) + QStringLiteral(".desktop");
}

QString userEntryPath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory spec requires, and ~/.config is
  // used instead.
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/autostart/") + entryFileName();
}

QStringList systemEntryPaths() {
  QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
  // Empty and relative entries are dropped, and only an empty result falls back to /etc/xdg; for
  // example ":rel:/opt/xdg" yields just /opt/xdg.
  dirs.removeIf([](const QString& d) { return !QDir::isAbsolutePath(d); });
  if (dirs.isEmpty()) dirs = {QStringLiteral("/etc/xdg")};
  QStringList paths;
  for (const QString& d : dirs) paths << d + QStringLiteral("/autostart/") + entryFileName();
  return paths;
}

std::optional<DesktopEntry> readEntry(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = file.readAll();
  return DesktopEntry::parse(std::string_view(text.constData(), size_t(text.size())));
}

// The session reads the user's entry when there is one, else the first system-wide one.
bool effectiveAutostart() {
  // An existing user entry decides alone, even when it cannot be read or parsed: the result is
  // then false, and system entries are not consulted.
  if (QFileInfo::exists(userEntryPath())) {
    const auto entry = readEntry(userEntryPath());
    return entry && entry->autostarts();
  }
  for (const QString& path : systemEntryPaths()) {
    if (QFileInfo::exists(path)) {
      const auto entry = readEntry(path);
      return entry && entry->autostarts();
    }
  }
  return false;
}

QString executablePath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  // Without a QCoreApplication the /proc/self/exe link names the executable; an unreadable link
  // gives an empty path, which set() reports as a failure.
  return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

bool fail(const QString& why) {
  tolvek::FileLog::shared().log("app", "launch-at-login 切替失敗: " + why.toStdString());
  return false;
}

bool writeUserEntry(const std::string& body) {
  const QString path = userEntryPath();
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir)) return fail(QStringLiteral("cannot create the folder %1").arg(dir));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  file.write(QByteArray::fromStdString(body));
  if (!file.commit()) return fail(file.errorString());
  return true;
}

}  // namespace

std::string LaunchAtLogin::entryPath() { return userEntryPath().toStdString(); }

bool LaunchAtLogin::isEnabled() { return effectiveAutostart(); }

bool LaunchAtLogin::set(bool on) {
  // The early return keeps set() from writing when the state already holds, e.g. switching on
  // while a system entry already autostarts.
  if (effectiveAutostart() == on) return true;

  if (on) {
    const QString program = executablePath();
    if (program.isEmpty()) return fail(QStringLiteral("the path of the running program is unknown"));
    return writeUserEntry(
        "[Desktop Entry]\nType=Application\nName=Orvane\nComment=Remote-desktop host\nExec=" +
        DesktopEntry::execArgument(program.toStdString()) +
        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  }

  const QString path = userEntryPath();
  if (QFileInfo::exists(path)) {
    QFile file(path);
    if (!file.remove()) return fail(file.errorString());
  }
  // Re-reading after the removal shows whether a system-wide entry still turns autostart on.
  if (!effectiveAutostart()) return true;
  // A system-wide entry remains: a hidden entry of the same name switches it off for this user.
  return writeUserEntry("[Desktop Entry]\nType=Application\nName=Orvane\nHidden=true\n");
}

}  // namespace kestrune

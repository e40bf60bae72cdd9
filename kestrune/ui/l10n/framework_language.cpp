/*
 * Installs Qt's own translation catalogue for the forced language code. When the code is absent or
 * has no catalogue, it uses the language derived from the preferred languages instead. setCode
 * stores the code under a mutex and, once installOnce has run, calls reinstall. reinstall resolves
 * a file with translationFile, loads a new QTranslator, and only then removes and deletes the
 * previous one. State is a function-local singleton, and its file field remembers the loaded path
 * so that an unchanged choice causes no reload.
 */
#include "kestrune/ui/l10n/framework_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <mutex>

#include "kestrune/ui/l10n/app_language.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {
namespace {

struct State {
  std::mutex mutex;  // guards code; the rest is touched on the main thread only
  std::optional<QString> code;
  bool installed = false;
  // The translator's parent is the application object. QPointer becomes null if that parent
  // deletes the translator first, so reinstall never touches a destroyed translator.
  QPointer<QTranslator> translator;
  QString file;
};

State& state() {
  static State s;
  return s;
}

// The code ends up in a file name: allow only what a language tag can hold.
bool isLanguageTag(const QString& code) {
  // An empty code is rejected, so translationFile never looks for "qtbase_.qm"; the length is
  // capped at 35 characters.
  if (code.isEmpty() || code.size() > 35) return false;
  for (QChar c : code) {
    // Only ASCII letters, digits, hyphen and underscore pass, so no path separator or dot can
    // reach the file name.
    if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_') return false;
  }
  return true;
}

QString effectiveFile(const std::optional<QString>& code) {
  if (code) {
    if (auto file = FrameworkLanguage::translationFile(*code)) return *file;
  }
  // The code is absent or gave no file, so the language is derived again from the preferred
  // languages. If that language has no catalogue either, the empty string means no translator at
  // all.
  const AppLanguage fallback = AppLanguage::systemDefault(AppLanguage::preferredLanguages());
  return FrameworkLanguage::translationFile(fallback.rawValue()).value_or(QString());
}

void reinstall() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  State& s = state();
  const QString file = effectiveFile(FrameworkLanguage::code());
  // The reload is skipped when the same file is already installed.
  if (s.translator && file == s.file) return;

  QTranslator* next = nullptr;
  if (!file.isEmpty()) {
    next = new QTranslator(app);
    // The new translator is installed before the old one is removed, so there is never a moment
    // without a catalogue. On a failed load the old one is still removed below, and none stays
    // installed.
    if (next->load(file)) {
      QCoreApplication::installTranslator(next);
    } else {
      qCWarning(tolvek::TVKLog::logger("l10n"), "could not load Qt translations %s", qUtf8Printable(file));
      delete next;
      next = nullptr;
    }
  }
  if (s.translator) {
    QCoreApplication::removeTranslator(s.translator);
    delete s.translator.data();
  }
  s.translator = next;
  s.file = next ? file : QString();
}

}  // namespace

std::optional<QString> FrameworkLanguage::code() {
  // Locked because code() may be read from other threads while setCode writes.
  std::lock_guard lock(state().mutex);
  return state().code;
}

void FrameworkLanguage::setCode(const std::optional<QString>& code) {
  {
    std::lock_guard lock(state().mutex);
    state().code = code;
  }
  // reinstall reads the code back through code(), which locks again. The lock scope must therefore
  // end first, because std::mutex is not recursive.
  if (state().installed) reinstall();
}

void FrameworkLanguage::installOnce() {
  State& s = state();
  // Without an application object nothing is marked, so a later call made once the object exists
  // still installs.
  if (s.installed || !QCoreApplication::instance()) return;
  s.installed = true;
  reinstall();
}

std::optional<QString> FrameworkLanguage::translationFile(const QString& code, const QString& directory) {
  if (!isLanguageTag(code)) return std::nullopt;
  QString name = code;
  name.replace(u'-', u'_');
  QStringList candidates{name};
  const QString lower = name.toLower();
  // Example: "zh-Hans" becomes "zh_Hans", then "zh_CN", then "zh". "pt-BR" becomes "pt_BR", then
  // "pt".
  if (lower.startsWith(QLatin1String("zh_hans"))) candidates << QStringLiteral("zh_CN");
  if (lower.startsWith(QLatin1String("zh_hant"))) candidates << QStringLiteral("zh_TW");
  if (name.size() > 2) candidates << name.left(2);

  const QDir dir(directory);
  for (const QString& candidate : candidates) {
    const QString path = dir.filePath(QStringLiteral("qtbase_%1.qm").arg(candidate));
    // The first candidate that exists as a regular file wins.
    if (QFileInfo(path).isFile()) return path;
  }
  return std::nullopt;
}

QString FrameworkLanguage::translationsDirectory() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QString FrameworkLanguage::installedFile() { return state().file; }

}  // namespace kestrune

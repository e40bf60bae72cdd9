#pragma once
// Makes Qt's own texts (standard buttons, dialog titles, shortcut names) follow the interface
// language by installing Qt's translation catalogue for the chosen code. With no code, or a code
// Qt has no catalogue for, the language derived from the user's preferred languages is used, so
// Qt's texts never disagree with ours.
#include <QString>
#include <optional>

namespace kestrune {

class FrameworkLanguage {
 public:
  FrameworkLanguage() = delete;

  // The forced language code, or nothing for the system's choice. Readable from any thread.
  static std::optional<QString> code();
  // Main thread. After installOnce() the catalogue is swapped at once.
  static void setCode(const std::optional<QString>& code);
  // Installs the catalogue on the application object. Does its work once, on the first call made
  // while an application object exists; later calls do nothing.
  static void installOnce();

  // Qt's catalogue for a code: the code itself ("pt-BR" → qtbase_pt_BR.qm), the name Qt gives the
  // Chinese scripts (zh-Hans → zh_CN, zh-Hant → zh_TW), then its first two characters
  // ("de-AT" → qtbase_de.qm). Nothing when no such file exists or the code is not a language tag.
  static std::optional<QString> translationFile(const QString& code,
                                                const QString& directory = translationsDirectory());
  static QString translationsDirectory();
  // The catalogue installed now; empty when none is. Main thread.
  static QString installedFile();
};

}  // namespace kestrune

#pragma once
// The start-up step of localisation: points "AppleLanguages" and Qt's own texts at the stored
// language, then creates the shared L10n. Run once, after the application object exists and
// before any window is built.
class QSettings;

namespace kestrune {

class LocalizationBootstrap {
 public:
  LocalizationBootstrap() = delete;

  static void run();
  // The steps before L10n exists, on the given store. The stored code is passed on as it is, even
  // one that names no language; creating L10n then corrects it.
  static void prepare(QSettings& settings);
};

}  // namespace kestrune

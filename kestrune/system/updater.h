#pragma once
// Software updates: reads the update feed (an appcast, see appcast.h) whose address is the
// setting "ktn.updateFeedURL" (http or https; none by default) and reports whether it offers a
// version newer than the running one. Nothing is downloaded or installed.
// Lives on the main thread; checks run asynchronously on its event loop.
#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QSettings;

namespace kestrune {

struct UpdateCheckResult {
  enum class Outcome {
    noFeedConfigured,  // no (usable) feed address: nothing was fetched
    upToDate,
    updateAvailable,
    failed,  // the feed could not be fetched or read
  };
  Outcome outcome = Outcome::noFeedConfigured;
  std::string version;         // newest offered version (updateAvailable, upToDate when any)
  std::string displayVersion;  // its short version string, else the version
  std::string downloadUrl;
  std::string releaseNotesUrl;
  std::string error;  // failed
};

class Updater : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kFeedKey = "ktn.updateFeedURL";
  static constexpr qint64 kMaxFeedBytes = 1 << 20;
  static constexpr int kTimeoutMs = 30'000;

  // The application's instance: its settings (organisation and application names set by the
  // application) and the build's version. Created on first use.
  static Updater& shared();

  // `settings` must outlive this object.
  Updater(QSettings& settings, std::string currentVersion, QObject* parent = nullptr);
  ~Updater() override;

  // The configured feed, when it is an absolute http or https address.
  std::optional<QUrl> feedURL() const;
  const std::string& currentVersion() const { return currentVersion_; }

  QCoro::Task<UpdateCheckResult> check();
  // The menu's "Check for Updates…": starts check() and announces the result.
  void checkForUpdates();
  // Called just before the host relaunches itself into a new version.
  void updaterWillRelaunchApplication();

 signals:
  void updateCheckFinished(const kestrune::UpdateCheckResult& result);

 private:
  QSettings& settings_;
  std::string currentVersion_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace kestrune

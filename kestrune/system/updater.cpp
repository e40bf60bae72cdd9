/*
 * Checks an appcast feed for a newer version. check() fetches the configured feed URL, caps the
 * download size, turns HTTP and network errors into a failed result, and compares the newest
 * item's version with the running one. Without a configured feed it returns a default result and
 * sends no request. checkForUpdates() runs check() as a detached coroutine and emits
 * updateCheckFinished only while the Updater still exists.
 */
#include "kestrune/system/updater.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>

#include "kestrune/system/appcast.h"
#include "kestrune/system/http_url_setting.h"
#include "kestrune/system/update_relaunch.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

const QLoggingCategory& log() { return tolvek::TVKLog::logger("updater"); }

UpdateCheckResult failed(std::string why) {
  qCWarning(log(), "update check failed: %s", why.c_str());
  UpdateCheckResult result;
  result.outcome = UpdateCheckResult::Outcome::failed;
  result.error = std::move(why);
  return result;
}

}  // namespace

Updater& Updater::shared() {
  static QSettings settings;
  static Updater* instance = new Updater(settings, ORVANE_VERSION);  // kept for the process
  return *instance;
}

Updater::Updater(QSettings& settings, std::string currentVersion, QObject* parent)
    : QObject(parent),
      settings_(settings),
      currentVersion_(std::move(currentVersion)),
      network_(std::make_unique<QNetworkAccessManager>()) {}

Updater::~Updater() = default;

std::optional<QUrl> Updater::feedURL() const { return httpUrlSetting(settings_, kFeedKey); }

QCoro::Task<UpdateCheckResult> Updater::check() {
  const std::optional<QUrl> feed = feedURL();
  if (!feed) {
    qCInfo(log(), "update check: no feed configured");
    co_return UpdateCheckResult{};
  }

  QNetworkRequest request(*feed);
  request.setTransferTimeout(kTimeoutMs);
  // The custom deleter hands the reply to deleteLater on every co_return path, so no branch below
  // has to free it.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network_->get(request),
                                                                 [](QNetworkReply* r) { r->deleteLater(); });
  bool tooLarge = false;
  QNetworkReply* raw = reply.get();
  // The handler stops the transfer once either the received count or the announced total passes
  // kMaxFeedBytes; when the total is unknown, Qt reports -1, so only the received count matters.
  connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &tooLarge](qint64 received, qint64 total) {
    if (received > kMaxFeedBytes || total > kMaxFeedBytes) {
      tooLarge = true;
      raw->abort();
    }
  });
  co_await raw;

  // tooLarge is tested first because abort() also leaves a network error, which would otherwise be
  // reported in its place.
  if (tooLarge) co_return failed("the feed is larger than " + std::to_string(kMaxFeedBytes) + " bytes");
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The order of these tests matters. A non-200 status is reported as, e.g., "HTTP 404", even
  // though Qt also flags an error. A network error without any status comes next, and a reply with
  // no status at all comes last.
  if (status.isValid() && status.toInt() != 200) co_return failed("HTTP " + std::to_string(status.toInt()));
  if (reply->error() != QNetworkReply::NoError) co_return failed(reply->errorString().toStdString());
  if (!status.isValid()) co_return failed("no HTTP answer");

  const QByteArray body = reply->readAll();
  auto cast = parseAppcast(std::string_view(body.constData(), size_t(body.size())));
  if (!cast) co_return failed("unreadable feed: " + cast.error());

  UpdateCheckResult result;
  result.outcome = UpdateCheckResult::Outcome::upToDate;
  if (const std::optional<AppcastItem> newest = cast->newest()) {
    result.version = newest->version;
    // The short version is preferred for display, but only `version` is compared with the running
    // one; a feed with no items leaves the outcome at upToDate.
    result.displayVersion = newest->shortVersion.empty() ? newest->version : newest->shortVersion;
    result.downloadUrl = newest->downloadUrl;
    result.releaseNotesUrl = newest->releaseNotesUrl;
    if (compareVersions(newest->version, currentVersion_) > 0) {
      result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    }
  }
  if (result.outcome == UpdateCheckResult::Outcome::updateAvailable) {
    qCInfo(log(), "update check: %s available (running %s)", result.version.c_str(), currentVersion_.c_str());
  } else {
    qCInfo(log(), "update check: up to date (running %s)", currentVersion_.c_str());
  }
  co_return result;
}

void Updater::checkForUpdates() {
  // The Updater is held through a QPointer, so a result that arrives after the Updater is
  // destroyed is dropped instead of emitted.
  [](QPointer<Updater> self) -> QCoro::Task<> {
    const UpdateCheckResult result = co_await self->check();
    if (self) emit self->updateCheckFinished(result);
  }(this);
}

void Updater::updaterWillRelaunchApplication() { UpdateRelaunch::markInProgress(); }

}  // namespace kestrune

/*
 * Holds the crash-report and diagnostics settings for the process and sends reports.
 * installCrashHandlers points CrashReportWriter at the crash directory. Later,
 * deliverPendingReports reads the crash-*.json files left there, moves them into a delivered
 * subfolder and passes their contents to didReceive, which posts each one as JSON when consent and
 * an endpoint allow. Posting goes through an injected Poster when one was given, otherwise through
 * a network manager created on first use.
 */
#include "kestrune/system/diagnostics.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

#include "kestrune/system/crash_report_writer.h"
#include "kestrune/system/http_url_setting.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

const QLoggingCategory& log() { return tolvek::TVKLog::logger("diagnostics"); }

// A report larger than this is not a crash report of ours.
constexpr qint64 kMaxReportBytes = 4 << 20;

}  // namespace

Diagnostics& Diagnostics::shared() {
  static QSettings settings;
  static Diagnostics* instance = new Diagnostics(settings, defaultCrashDirectory());  // kept for the process
  return *instance;
}

std::string Diagnostics::defaultCrashDirectory() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  // A relative or empty XDG_STATE_HOME is ignored in favour of ~/.local/state.
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/state");
  return (base + QStringLiteral("/Kestrune/crashes")).toStdString();
}

Diagnostics::Diagnostics(QSettings& settings, std::string crashDirectory, Poster poster)
    : settings_(settings), crashDirectory_(std::move(crashDirectory)), poster_(std::move(poster)) {}

Diagnostics::~Diagnostics() = default;

bool Diagnostics::isEnabled() const {
  const QVariant value = settings_.value(QLatin1String(kConsentKey));
  // An absent consent value counts as consent; only a stored value that reads as false turns
  // diagnostics off.
  return !value.isValid() || value.toBool();
}

std::optional<QUrl> Diagnostics::endpoint() const { return httpUrlSetting(settings_, kEndpointKey); }

bool Diagnostics::installCrashHandlers(const std::string& version) {
  const bool ok = CrashReportWriter::install(crashDirectory_, version);
  if (!ok) qCWarning(log(), "crash reports cannot be written to %s", crashDirectory_.c_str());
  return ok;
}

void Diagnostics::didReceive(const std::vector<QByteArray>& payloads) {
  if (payloads.empty() || !isEnabled()) return;
  const std::optional<QUrl> target = endpoint();
  if (!target) return;
  for (const QByteArray& payload : payloads) {
    QNetworkRequest request(*target);
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    post(request, payload);
  }
}

// Reports leave the pending set before didReceive checks consent or the endpoint, so with
// diagnostics off they are moved and not sent. The count returned is of reports read, not reports
// sent.
size_t Diagnostics::deliverPendingReports() {
  QDir dir(QString::fromStdString(crashDirectory_));
  const QStringList names = dir.entryList({QStringLiteral("crash-*.json")}, QDir::Files, QDir::Name);
  if (names.isEmpty()) return 0;
  if (!dir.mkpath(QStringLiteral("delivered"))) {
    qCWarning(log(), "cannot create %s/delivered; reports stay pending", crashDirectory_.c_str());
    return 0;
  }
  std::vector<QByteArray> payloads;
  for (const QString& name : names) {
    QFile file(dir.filePath(name));
    // Files over 4 MiB (4 << 20 bytes) are moved without being read.
    if (file.size() <= kMaxReportBytes && file.open(QIODevice::ReadOnly)) payloads.push_back(file.readAll());
    file.close();
    // Moved even when unreadable, so a bad file is not offered again at every start.
    dir.rename(name, QStringLiteral("delivered/") + name);
  }
  didReceive(payloads);
  return payloads.size();
}

void Diagnostics::post(const QNetworkRequest& request, const QByteArray& body) {
  if (poster_) {
    poster_(request, body);
    return;
  }
  // The manager is made on the first real post and kept for later ones. Each reply deletes itself
  // once finished, and nothing here reads its result.
  if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
  QNetworkReply* reply = network_->post(request, body);
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

}  // namespace kestrune

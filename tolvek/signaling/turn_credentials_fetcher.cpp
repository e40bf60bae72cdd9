/*
 * Fetches TURN servers with a bearer POST and reduces every failure to the STUN-only list. fetch()
 * first tries the cache, then validates the URL and sends the request. A deadline timer and a size
 * check can abort it; each sets a flag in shared Limits. Once the reply completes, the flags, the
 * status and the body decide the outcome. State is shared with running coroutines so the network
 * manager and the cache survive the fetcher's destruction.
 */
#include "tolvek/signaling/turn_credentials_fetcher.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

#include "tolvek/log/tvk_log.h"

namespace tolvek {

namespace {

const QLoggingCategory& log() { return TVKLog::logger("turn"); }

// Logs the cause and hands back the STUN-only list.
std::vector<IceServer> fallback(const std::string& cause) {
  qCWarning(log(), "turn-credentials: %s, STUN-only fallback", cause.c_str());
  return IceDefaults::stunOnly();
}

std::vector<IceServer> fallbackForStatus(long status) {
  qCWarning(log(), "turn-credentials: HTTP %ld, STUN-only fallback", status);
  return IceDefaults::stunOnly();
}

}  // namespace

struct TurnCredentialsFetcher::State {
  struct Cached {
    std::vector<IceServer> servers;
    Clock::TimePoint fetchedAt;
  };

  std::shared_ptr<Clock> clock;
  QNetworkAccessManager network;
  std::optional<Cached> cached;
};

TurnCredentialsFetcher::TurnCredentialsFetcher(std::shared_ptr<Clock> clock)
    : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
}

TurnCredentialsFetcher::~TurnCredentialsFetcher() = default;

QCoro::Task<std::vector<IceServer>> TurnCredentialsFetcher::fetch(PairingPayload payload, bool useCache,
                                                                  double timeoutSeconds) {
  const std::shared_ptr<State> state = state_;
  // Entries exactly cacheTTL old count as stale.
  if (useCache && state->cached && state->clock->now() - state->cached->fetchedAt < cacheTTL) {
    co_return state->cached->servers;
  }

  const std::optional<std::string> address = payload.turnCredentialsURL();
  // A payload without a usable URL falls back without logging a warning.
  if (!address) co_return IceDefaults::stunOnly();
  const QUrl url(QString::fromStdString(*address));
  if (!url.isValid()) co_return IceDefaults::stunOnly();
  // The network manager would also open file: and data: URLs; the secret goes only to HTTP(S).
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    co_return fallback("unsupported URL scheme \"" + url.scheme().toStdString() + "\"");
  }

  QNetworkRequest request(url);
  request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(payload.s));
  // A redirect would carry the bearer header to wherever it points; only a direct 200 counts.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Qt reads 0 as "no timeout", so the shortest real timeout is one millisecond.
  const double ms =
      std::clamp(std::ceil(timeoutSeconds * 1000.0), 1.0, double(std::numeric_limits<int>::max()));
  request.setTransferTimeout(int(ms));

  // The reply is released with deleteLater, because the frame may end while the reply is still in
  // one of its own signals.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      state->network.sendCustomRequest(request, "POST"), [](QNetworkReply* r) { r->deleteLater(); });
  // The transfer timeout only catches a stall; a body that trickles in needs a deadline too.
  // The flags outlive this frame: the reply (and its timer) is deleted only later.
  struct Limits {
    bool pastDeadline = false;
    bool tooLarge = false;
  };
  auto limits = std::make_shared<Limits>();
  QNetworkReply* pending = reply.get();
  // The timer is parented to the reply, so it dies with it and never fires on a deleted reply.
  QTimer::singleShot(std::chrono::milliseconds(qint64(ms)), pending, [pending, limits] {
    limits->pastDeadline = true;
    pending->abort();
  });
  // Checks the announced Content-Length when headers arrive and the buffered bytes on each read,
  // so a body that lies about its length is still cut off.
  auto checkSize = [pending, limits] {
    const QVariant announced = pending->header(QNetworkRequest::ContentLengthHeader);
    if (pending->bytesAvailable() > maxBodyBytes ||
        (announced.isValid() && announced.toLongLong() > maxBodyBytes)) {
      limits->tooLarge = true;
      pending->abort();
    }
  };
  QObject::connect(pending, &QNetworkReply::metaDataChanged, pending, checkSize);
  QObject::connect(pending, &QNetworkReply::readyRead, pending, checkSize);
  co_await pending;

  // The flags come first because abort() also leaves an error on the reply that would hide the
  // real cause.
  if (limits->tooLarge) co_return fallback("answer larger than " + std::to_string(maxBodyBytes) + " bytes");
  if (limits->pastDeadline)
    co_return fallback("no complete answer within " + std::to_string(qint64(ms)) + " ms");

  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect lands here too, since it is not followed.
  if (statusAttribute.isValid() && statusAttribute.toInt() != 200) {
    co_return fallbackForStatus(statusAttribute.toInt());
  }
  if (reply->error() != QNetworkReply::NoError) {
    co_return fallback(reply->errorString().toStdString());
  }
  // No status and no error: reported as HTTP -1.
  if (!statusAttribute.isValid()) co_return fallbackForStatus(-1);

  const QByteArray body = reply->readAll();
  auto decoded = decodeIceServersResponse(std::string_view(body.constData(), size_t(body.size())));
  if (!decoded) co_return fallback(decoded.error());
  // An empty answer is not cached, so the next fetch asks again.
  if (decoded->iceServers.empty()) co_return IceDefaults::stunOnly();

  state->cached = State::Cached{decoded->iceServers, state->clock->now()};
  co_return std::move(decoded->iceServers);
}

QCoro::Task<> TurnCredentialsFetcher::prefetch(PairingPayload payload) {
  // Only the cache side effect matters; the servers are dropped.
  co_await fetch(std::move(payload), true, prefetchTimeout);
}

// The next fetch goes to the network even with useCache set.
void TurnCredentialsFetcher::invalidate() { state_->cached.reset(); }

}  // namespace tolvek

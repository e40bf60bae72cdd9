/*
 * Limits how many handshake-failure lines get written per period. The first report() of a period
 * starts a single-shot timer. Reports are written one by one until linesPerPeriod_ is reached;
 * later ones are only counted. endPeriod() runs from the timer, from the destructor or from a
 * caller, writes one summary of the count and resets both counters.
 */
#include "kestrune/lan/handshake_failure_log.h"

#include <QLoggingCategory>

#include "tolvek/log/file_log.h"

namespace kestrune {

HandshakeFailureLog::HandshakeFailureLog(const QLoggingCategory& log, int linesPerPeriod,
                                         std::chrono::milliseconds period)
    : log_(log), linesPerPeriod_(linesPerPeriod) {
  periodEnd_.setSingleShot(true);
  periodEnd_.setInterval(period);
  QObject::connect(&periodEnd_, &QTimer::timeout, [this] { endPeriod(); });
}

HandshakeFailureLog::~HandshakeFailureLog() { endPeriod(); }

void HandshakeFailureLog::report(Failure failure) {
  // The period starts with its first failure, so a quiet log runs no timer. A running timer is not
  // restarted, so more failures never push the period's end back.
  if (!periodEnd_.isActive()) periodEnd_.start();
  // For example, with linesPerPeriod_ 20, failures 21 to 25 only raise leftOut_ to 5, reported in
  // one summary line.
  if (written_ < linesPerPeriod_) {
    ++written_;
    write(failure);
  } else {
    ++leftOut_;
  }
}

void HandshakeFailureLog::endPeriod() {
  periodEnd_.stop();
  if (leftOut_ > 0) {
    const std::string count = std::to_string(leftOut_);
    qCWarning(log_, "local auth: %s more failed handshakes not logged one by one", count.c_str());
    tolvek::FileLog::shared().log("local", "近接 viewer 認証NG 他 " + count + " 件 (個別の記録は省略)");
  }
  written_ = 0;
  leftOut_ = 0;
}

void HandshakeFailureLog::write(Failure failure) {
  switch (failure) {
    case Failure::unexpectedFrame:
      qCCritical(log_, "local auth: unexpected frame, closing");
      break;
    case Failure::proofMismatch:
      qCCritical(log_, "local auth: viewer proof mismatch, closing");
      tolvek::FileLog::shared().log("local", "近接 viewer 認証NG (proof 不一致)");
      break;
    case Failure::noAnswerInTime:
      qCWarning(log_, "local auth: no answer in time, closing");
      break;
    case Failure::tooManyFromAddress:
      qCWarning(log_, "local auth: too many handshakes from one address, refusing");
      break;
    case Failure::tooManyPending:
      qCWarning(log_, "local auth: too many handshakes, closing the oldest");
      break;
  }
}

}  // namespace kestrune

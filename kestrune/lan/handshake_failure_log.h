#pragma once
// The log lines about LAN connections that ended before authentication. Anyone who can reach
// the port can cause them, as fast as the host answers, so each period writes only its first
// few lines; the rest are counted and reported in one summary line when the period ends.
//
// Threading: create, use and destroy on the LAN listener's thread (it needs its event loop).
#include <QTimer>
#include <chrono>
#include <string>

class QLoggingCategory;

namespace kestrune {

class HandshakeFailureLog {
 public:
  enum class Failure {
    unexpectedFrame,     // the first message was not a "resp" frame with "n" and "p"
    proofMismatch,       // the proof did not match (also a file-log line)
    noAnswerInTime,      // the handshake deadline passed
    tooManyFromAddress,  // refused: that address already has its share of handshakes
    tooManyPending,      // the oldest handshake, closed to make room for a new one
  };

  HandshakeFailureLog(const QLoggingCategory& log, int linesPerPeriod, std::chrono::milliseconds period);
  // Writes the summary of the current period, if anything was left out.
  ~HandshakeFailureLog();
  HandshakeFailureLog(const HandshakeFailureLog&) = delete;
  HandshakeFailureLog& operator=(const HandshakeFailureLog&) = delete;

  void report(Failure failure);
  // Ends the current period now (writing its summary); the next failure starts a new one.
  void endPeriod();

 private:
  void write(Failure failure);

  const QLoggingCategory& log_;
  const int linesPerPeriod_;
  QTimer periodEnd_;
  int written_ = 0;
  int leftOut_ = 0;
};

}  // namespace kestrune

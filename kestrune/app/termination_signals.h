#pragma once
// Turns SIGINT and SIGTERM into a clean quit of the Qt event loop: the handler only writes to a
// pipe, the loop reads it and calls QCoreApplication::quit(), so shutdown runs as normal code.
#include <QObject>
#include <memory>

class QSocketNotifier;

namespace kestrune {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; one instance per process, on the main thread.
  explicit TerminationSignals(QObject* parent = nullptr);
  // Restores the default handlers.
  ~TerminationSignals() override;

  // A signal arrived (also while a nested event loop ran before the main one started).
  bool receivedAny() const { return receivedAny_; }

 signals:
  // Emitted on the main thread, before quit() is called.
  void received(int signalNumber);

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  bool receivedAny_ = false;
};

}  // namespace kestrune

// logind over D-Bus (QtDBus). Calls block the calling thread; QDBusConnection is thread-safe, so
// the portable-mode toggle's background task and the main thread may both use one instance.
#include <fcntl.h>
#include <unistd.h>

#include <QAtomicInteger>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include "kestrune/system/login_manager.h"

namespace kestrune {

namespace {

// Implements LoginManager with blocking method calls on logind's Manager object. listInhibitors()
// decodes the a(ssssuu) reply into Inhibitor rows. inhibit() sends the four request strings with
// interactive authorization allowed and duplicates the returned descriptor into an InhibitorLock.
// Both check the connection first and turn every failure into error text. systemBus() uses the
// shared system-bus connection; atAddress() opens a uniquely named connection, which the object
// disconnects when it is destroyed.
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// Inhibit may wait for the user to type a password into the polkit agent.
constexpr int kInhibitTimeoutMs = 10 * 60 * 1000;
// Listing never waits for the user, so it gets a much shorter limit than Inhibit.
constexpr int kQueryTimeoutMs = 25 * 1000;

class LoginManagerDBus final : public LoginManager {
 public:
  // `privateName` set: a connection of our own, closed with this object.
  LoginManagerDBus(QDBusConnection connection, QString privateName)
      : connection_(std::move(connection)), privateName_(std::move(privateName)) {}

  ~LoginManagerDBus() override {
    // An empty name marks the shared system-bus connection, which is left open; only a connection
    // opened by atAddress() is closed here.
    if (!privateName_.isEmpty()) QDBusConnection::disconnectFromBus(privateName_);
  }

  tolvek::Result<std::vector<Inhibitor>> listInhibitors() override {
    if (!connection_.isConnected()) return notConnected<std::vector<Inhibitor>>();
    const QDBusMessage reply = connection_.call(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ListInhibitors")),
        QDBus::Block, kQueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      return tolvek::Result<std::vector<Inhibitor>>::failure(reply.errorMessage().toStdString());
    }
    // The shape is checked before decoding, so an unexpected reply becomes an error naming its
    // signature instead of misread fields.
    if (reply.signature() != QLatin1String("a(ssssuu)") || reply.arguments().size() != 1) {
      return tolvek::Result<std::vector<Inhibitor>>::failure("unexpected ListInhibitors reply " +
                                                             reply.signature().toStdString());
    }
    std::vector<Inhibitor> out;
    const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
      QString what, who, why, mode;
      uint uid = 0, pid = 0;
      // Each element is four strings followed by two uint32 values, streamed in that order into
      // one Inhibitor row.
      array.beginStructure();
      array >> what >> who >> why >> mode >> uid >> pid;
      array.endStructure();
      out.push_back({what.toStdString(), who.toStdString(), why.toStdString(), mode.toStdString(), uid, pid});
    }
    array.endArray();
    return out;
  }

  tolvek::Result<InhibitorLock> inhibit(const InhibitRequest& request) override {
    if (!connection_.isConnected()) return notConnected<InhibitorLock>();
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QString::fromStdString(request.what) << QString::fromStdString(request.who)
         << QString::fromStdString(request.why) << QString::fromStdString(request.mode);
    // Allows logind's polkit check to prompt the user instead of refusing outright, which is why
    // the call may wait up to ten minutes.
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusMessage reply = connection_.call(call, QDBus::Block, kInhibitTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
      return tolvek::Result<InhibitorLock>::failure(reply.errorMessage().toStdString());
    }
    const QList<QVariant> args = reply.arguments();
    if (args.size() != 1 || !args.constFirst().canConvert<QDBusUnixFileDescriptor>()) {
      return tolvek::Result<InhibitorLock>::failure("unexpected Inhibit reply " +
                                                    reply.signature().toStdString());
    }
    const auto descriptor = args.constFirst().value<QDBusUnixFileDescriptor>();
    // The descriptor object closes its copy; ours must outlive it.
    const int fd = descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    // The duplicate is marked close-on-exec so child processes do not inherit the inhibitor; an
    // invalid descriptor or a failed fcntl ends here.
    if (fd < 0) return tolvek::Result<InhibitorLock>::failure("Inhibit returned no usable file descriptor");
    return InhibitorLock(fd);
  }

 private:
  template <class T>
  tolvek::Result<T> notConnected() const {
    // The connection's last error is appended when there is one, e.g. "cannot connect to the
    // system bus: " followed by Qt's message.
    const QString why = connection_.lastError().message();
    return tolvek::Result<T>::failure("cannot connect to the system bus" +
                                      (why.isEmpty() ? std::string() : ": " + why.toStdString()));
  }

  QDBusConnection connection_;
  QString privateName_;
};

}  // namespace

std::shared_ptr<LoginManager> LoginManager::systemBus() {
  return std::make_shared<LoginManagerDBus>(QDBusConnection::systemBus(), QString());
}

std::shared_ptr<LoginManager> LoginManager::atAddress(const std::string& address) {
  // QDBusConnection hands back an existing connection that has the same name, so each call needs a
  // fresh suffix (0, then 1, and so on); the atomic increment keeps concurrent calls from drawing
  // the same number.
  static QAtomicInteger<int> serial;
  const QString name = QStringLiteral("orvane-login-manager-%1").arg(serial.fetchAndAddRelaxed(1));
  return std::make_shared<LoginManagerDBus>(
      QDBusConnection::connectToBus(QString::fromStdString(address), name), name);
}

}  // namespace kestrune

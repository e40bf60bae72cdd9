/*
 * Keeps an Avahi threaded poll, a client and an entry group alive for the advertiser's lifetime.
 * Avahi's callbacks only post to an owner-thread QObject, and the posted handlers take the poll
 * lock, re-read the client or group state, and publish, rename or reconnect. stop() halts the poll
 * thread before freeing the client, which withdraws the service.
 */
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>

#include "kestrune/lan/dns_sd_advertiser.h"

namespace kestrune {

namespace {
// Collisions are resolved by trying the library's next alternative name; a bound keeps a
// misbehaving daemon from spinning us.
constexpr int kMaxRenames = 50;
}  // namespace

// All Avahi calls happen on the owner thread with the poll lock held (or before the poll thread
// runs / after it stopped). Avahi's callbacks run on its thread and only post to `context`.
struct DnsSdAdvertiser::Impl {
  Impl(Service s, const QLoggingCategory& category)
      : service(std::move(s)), name(service.name), log(category) {}

  // Scoped hold of the poll lock, taken by every owner-thread handler so it does not run alongside
  // the Avahi thread.
  class Lock {
   public:
    explicit Lock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~Lock() { avahi_threaded_poll_unlock(poll_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    AvahiThreadedPoll* poll_;
  };

  void start() {
    // The client is created before the poll thread starts, so no lock is needed here. When setup
    // fails, what was allocated is freed by stop().
    poll = avahi_threaded_poll_new();
    if (!poll) {
      qCWarning(log, "DNS-SD unavailable (%s); serving without advertisement",
                avahi_strerror(AVAHI_ERR_NO_MEMORY));
      return;
    }
    if (!connectClient()) return;
    if (avahi_threaded_poll_start(poll) < 0) {
      qCWarning(log, "DNS-SD unavailable (%s); serving without advertisement", "cannot start its thread");
    }
  }

  void stop() {
    if (!poll) return;
    avahi_threaded_poll_stop(poll);
    // The thread is stopped first, so no Avahi callback runs while the objects are freed.
    if (client) avahi_client_free(client);  // frees the group too, which withdraws the service
    client = nullptr;
    group = nullptr;
    avahi_threaded_poll_free(poll);
    poll = nullptr;
  }

  bool connectClient() {
    int error = 0;
    // With NO_FAIL, the client is created even when no daemon runs; it reports CONNECTING and
    // later state changes arrive through onClientEvent.
    client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &Impl::onClientEvent, this,
                              &error);
    if (!client) {
      qCWarning(log, "DNS-SD unavailable (%s); serving without advertisement", avahi_strerror(error));
      return false;
    }
    return true;
  }

  static void onClientEvent(AvahiClient*, AvahiClientState, void* userdata) {
    static_cast<Impl*>(userdata)->post(&Impl::clientChanged);
  }
  static void onGroupEvent(AvahiEntryGroup*, AvahiEntryGroupState, void* userdata) {
    static_cast<Impl*>(userdata)->post(&Impl::groupChanged);
  }
  // Events are re-read when the posted call runs, so a late one never acts on stale state.
  void post(void (Impl::*handler)()) {
    // Queued to `context`, so the handler runs on the owner thread.
    QMetaObject::invokeMethod(
        &context, [this, handler] { (this->*handler)(); }, Qt::QueuedConnection);
  }

  void clientChanged() {
    Lock lock(poll);
    if (!client) return;
    switch (avahi_client_get_state(client)) {
      case AVAHI_CLIENT_S_RUNNING:
        // Cleared so that a later wait is logged again.
        waitingReported = false;
        publish();
        break;
      case AVAHI_CLIENT_CONNECTING:
        // Logged once per wait for the daemon.
        if (!waitingReported) qCWarning(log, "DNS-SD daemon not running; advertising once it starts");
        waitingReported = true;
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The host name is changing; publish again once the daemon runs.
        if (group) avahi_entry_group_reset(group);
        break;
      case AVAHI_CLIENT_FAILURE: {
        const int error = avahi_client_errno(client);
        avahi_client_free(client);
        client = nullptr;
        group = nullptr;
        // Only a lost daemon is retried with a new client; any other failure stops advertising for
        // good.
        if (error == AVAHI_ERR_DISCONNECTED) {
          qCWarning(log, "DNS-SD daemon gone; advertising once it is back");
          waitingReported = true;
          connectClient();
        } else {
          qCWarning(log, "DNS-SD advertising failed: %s", avahi_strerror(error));
        }
        break;
      }
    }
  }

  void groupChanged() {
    Lock lock(poll);
    if (!group) return;
    switch (avahi_entry_group_get_state(group)) {
      case AVAHI_ENTRY_GROUP_COLLISION:
        // Once the rename budget is spent, the collision is left as it stands.
        if (rename()) {
          avahi_entry_group_reset(group);
          publish();
        }
        break;
      case AVAHI_ENTRY_GROUP_FAILURE:
        qCWarning(log, "DNS-SD advertising failed: %s", avahi_strerror(avahi_client_errno(client)));
        break;
      default:
        break;
    }
  }

  void publish() {
    if (!group) {
      group = avahi_entry_group_new(client, &Impl::onGroupEvent, this);
      if (!group) {
        qCWarning(log, "DNS-SD advertising failed: %s", avahi_strerror(avahi_client_errno(client)));
        return;
      }
    }
    // A group that already holds the service is left alone, so a repeated RUNNING state does not
    // add it twice.
    if (!avahi_entry_group_is_empty(group)) return;

    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : service.txt)
      txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    int result = AVAHI_ERR_COLLISION;
    // Retries under the library's alternative names while adding collides, stopping when rename()
    // refuses.
    while (result == AVAHI_ERR_COLLISION) {
      result = avahi_entry_group_add_service_strlst(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                    AvahiPublishFlags(0), name.c_str(), service.type.c_str(),
                                                    nullptr, nullptr, service.port, txt);
      if (result == AVAHI_ERR_COLLISION && !rename()) break;
    }
    avahi_string_list_free(txt);
    // Commits only after a successful add. On any failure the group is reset, so a later RUNNING
    // state publishes again.
    if (result >= 0) result = avahi_entry_group_commit(group);
    if (result < 0) {
      qCWarning(log, "DNS-SD advertising failed: %s", avahi_strerror(result));
      avahi_entry_group_reset(group);
    }
  }

  bool rename() {
    // Counted over the advertiser's lifetime and never reset, so the 51st rename is refused.
    if (++renames > kMaxRenames) return false;
    char* next = avahi_alternative_service_name(name.c_str());
    // Copied into the string before the library's buffer is freed.
    name = next;
    avahi_free(next);
    qCInfo(log, "DNS-SD name in use; advertising as %s", name.c_str());
    return true;
  }

  const Service service;
  std::string name;  // the service name, or the alternative chosen after a conflict
  const QLoggingCategory& log;
  QObject context;  // lives on the owner thread; what the Avahi thread posts runs here
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  bool waitingReported = false;
  int renames = 0;
};

DnsSdAdvertiser::DnsSdAdvertiser(Service service, const QLoggingCategory& log)
    : d_(std::make_unique<Impl>(std::move(service), log)) {
  // Setup failures are only logged, and the advertiser then exists without advertising.
  d_->start();
}

DnsSdAdvertiser::~DnsSdAdvertiser() { d_->stop(); }

}  // namespace kestrune

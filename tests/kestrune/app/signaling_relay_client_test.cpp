#include "kestrune/app/environment/signaling_relay_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <vector>

#include "support/core_application.h"
#include "tolvek/signaling/fake_relay.h"
#include "tolvek/signaling/spin.h"

namespace {

using kestrune::VoidResult;
using testsupport::spinUntil;

tolvek::SignalMessage ice(int n) {
  return tolvek::signal::Ice{"candidate:" + std::to_string(n) + " 1 udp 1 127.0.0.1 9 typ host", "0", 0};
}

QCoro::Task<> sendInto(kestrune::SignalingRelayClient* client, tolvek::SignalMessage message,
                       std::optional<VoidResult>* out) {
  *out = co_await client->send(std::move(message));
}

// Every send ends with its result and frees what it holds, whether it finished at once (open
// connection, or none at all) or waited for the opening handshake. A send whose coroutine never
// ends shows up as a leak in the sanitizer pass.
TEST(SignalingRelayClientTest, SendsWaitingForTheOpeningSendsOnTheOpenConnectionAndSendsAfterClose) {
  testsupport::ensureCoreApplication();
  testsupport::FakeRelay relay;
  std::vector<std::optional<VoidResult>> results(7);
  {
    kestrune::SignalingRelayClient client(relay.url().toString().toStdString(), "secret");
    kestrune::EventStream<kestrune::RelayClientEvent> events = client.connect();
    // Queued while the handshake runs.
    for (int n = 0; n < 3; ++n) sendInto(&client, ice(n), &results[size_t(n)]);
    ASSERT_TRUE(spinUntil([&] { return results[2].has_value(); }));
    // On the open connection.
    for (int n = 3; n < 6; ++n) sendInto(&client, ice(n), &results[size_t(n)]);
    ASSERT_TRUE(spinUntil([&] { return relay.count(0x1) == 6; }));
    client.close();
    sendInto(&client, ice(6), &results[6]);
    ASSERT_TRUE(spinUntil([&] { return results[6].has_value(); }));
  }
  for (size_t n = 0; n < 6; ++n) {
    ASSERT_TRUE(results[n].has_value()) << n;
    EXPECT_TRUE(results[n]->ok()) << n;
  }
  ASSERT_FALSE(results[6]->ok());
  EXPECT_EQ(results[6]->error(), "no open relay connection");
  // Runs the client's deferred deletion, so that the leak check sees only what was really lost.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

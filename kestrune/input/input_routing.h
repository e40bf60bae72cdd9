#pragma once
// The session's view of its input router: every "input" data-channel message goes to handle()
// with a snapshot of the session state the router needs (current display, reply and switch hooks).
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>

#include "tolvek/protocol/display_info.h"
#include "tolvek/protocol/host_message.h"

namespace kestrune {

// Built fresh by the session for every message. Every callback may be called from any thread;
// they hold the session weakly and do nothing once it is gone.
struct InputContext {
  // The viewer the message came from; its input still queued is dropped when it goes.
  uint64_t origin = 0;
  // The display being streamed, copied when the message is routed; none while nothing is.
  std::optional<tolvek::DisplayInfo> currentDisplay;
  // Queues a message to the viewer on the data channel; returns at once.
  std::function<void(tolvek::HostMessage)> sendHostMessage;
  // Streams another display; completes when the session has switched (or refused).
  std::function<QCoro::Task<>(uint32_t displayId)> switchDisplay;
  // Sends the display list again; for the session's own handlers, the router never calls it.
  std::function<QCoro::Task<>()> pushDisplaysList;
};

class InputRouting {
 public:
  virtual ~InputRouting() = default;
  // Routes one message; completes once its action is done (including an awaited display switch
  // or clipboard exchange). Call it on a thread with a Qt event loop (the session thread).
  // Parameters are taken by value so they outlive the caller's frame.
  virtual QCoro::Task<> handle(QByteArray data, InputContext context) = 0;
  // The viewer `origin` is gone: nothing it sent is acted on any more (its awaited handle()
  // calls complete), and no button it pressed stays down. Any thread.
  virtual void dropInputFrom(uint64_t origin) = 0;
};

}  // namespace kestrune

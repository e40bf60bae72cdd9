#pragma once
// The LAN signaling listener as the session uses it: it accepts viewers, checks their proof of
// the pairing secret and hands each authenticated connection over as a SignalChannel.
#include <functional>
#include <memory>

#include "kestrune/session/signal_channel.h"

namespace kestrune {

class LanListener {
 public:
  virtual ~LanListener() = default;
  // Set before start(). May be called on any thread, once per authenticated viewer.
  virtual void setOnViewerChannel(std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel) = 0;
  // Starts listening and advertising; a second call does nothing.
  virtual void start() = 0;
  // Stops listening and advertising. Channels already handed over stay open.
  virtual void stop() = 0;
};

}  // namespace kestrune

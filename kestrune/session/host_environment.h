#pragma once
// Everything the host session calls outside itself. The application fills it with the real
// components; unit tests fill it with fakes. Factories run on the session thread, so objects
// that belong to a thread (sockets, timers) are made where they are used.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestrune/media/video_frame_sink.h"
#include "kestrune/session/display_source.h"
#include "kestrune/session/ice_server_provider.h"
#include "kestrune/session/lan_listener.h"
#include "kestrune/session/milestone_log.h"
#include "kestrune/session/peer_host.h"
#include "kestrune/session/reconfig_watcher.h"
#include "kestrune/session/relay_client.h"
#include "kestrune/session/screen_capture.h"
#include "kestrune/session/session_clock.h"
#include "kestrune/session/user_activity.h"
#include "kestrune/session/virtual_display_control.h"
#include "tolvek/protocol/pairing.h"

namespace kestrune {

struct HostEnvironment {
  // The current pairing record; read again at every use, from the session thread, so a
  // regenerated pairing takes effect at the next listener start or relay attempt.
  std::function<tolvek::PairingPayload()> pairing;

  // One LAN listener per enabled period.
  std::function<std::unique_ptr<LanListener>(std::string sessionId, std::string secret)> makeLanListener;
  // One relay client per connection attempt.
  std::function<std::unique_ptr<RelayClient>(std::string url, std::string bearerSecret)> makeRelayClient;
  // Made once, when the session starts its thread.
  std::function<std::unique_ptr<IceServerProvider>()> makeTurnFetcher;
  std::function<std::unique_ptr<VirtualDisplayControl>()> makeVirtualDisplay;
  // One peer per viewer; one capture engine per peer start or display switch.
  std::function<std::unique_ptr<PeerHost>()> makePeer;
  std::function<std::unique_ptr<ScreenCapture>(std::shared_ptr<VideoFrameSink> videoSource)> makeCapture;
  // Made at the first start; onChange may run on any thread.
  std::function<std::unique_ptr<ReconfigWatcher>(std::function<void()> onChange)> makeReconfigWatcher;

  std::shared_ptr<DisplaySource> displays;
  std::shared_ptr<UserActivity> userActivity;
  std::shared_ptr<SessionClock> clock = SessionClock::system();
  std::shared_ptr<MilestoneLog> fileLog = MilestoneLog::shared();
};

}  // namespace kestrune

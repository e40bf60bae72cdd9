/*
 * Assembles the HostEnvironment the host session runs against. Each factory lambda creates one
 * real component: LAN signaling server, relay client, TURN provider, X11 virtual display, WebRTC
 * peer, capture or reconfiguration watch. The display source and user activity are single
 * instances shared by all users of the environment. The LAN server is wrapped so that the port it
 * ends up on is passed to the options' onLanListening callback.
 */
#include "kestrune/app/environment/real_host_environment.h"

#include "kestrune/app/environment/capture_engine_screen_capture.h"
#include "kestrune/app/environment/display_manager_source.h"
#include "kestrune/app/environment/display_reconfig_watch.h"
#include "kestrune/app/environment/signaling_relay_client.h"
#include "kestrune/app/environment/turn_ice_server_provider.h"
#include "kestrune/app/environment/user_activity_x11.h"
#include "kestrune/app/environment/virtual_display_control_x11.h"
#include "kestrune/app/environment/webrtc_peer_host.h"
#include "kestrune/lan/local_signaling_server.h"
#include "kestrune/pairing/pairing_manager.h"

namespace kestrune {

namespace {

// The LAN server, telling its owner which port it ended up on.
class AnnouncedLanListener final : public LanListener {
 public:
  AnnouncedLanListener(std::unique_ptr<LocalSignalingServer> server,
                       std::function<void(uint16_t)> onListening)
      : server_(std::move(server)), onListening_(std::move(onListening)) {}

  void setOnViewerChannel(std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel) override {
    server_->setOnViewerChannel(std::move(onViewerChannel));
  }
  void start() override {
    server_->start();
    // The port is read only after start() so that it is the port the server ended up on. An empty
    // callback is skipped.
    if (onListening_) onListening_(server_->port());
  }
  void stop() override { server_->stop(); }

 private:
  std::unique_ptr<LocalSignalingServer> server_;
  std::function<void(uint16_t)> onListening_;
};

}  // namespace

HostEnvironment makeRealHostEnvironment(std::shared_ptr<PairingManager> pairing,
                                        RealHostEnvironmentOptions options) {
  HostEnvironment env;
  // Each call reads the manager's current payload instead of a copy taken here, so a replaced
  // pairing reaches the next caller.
  env.pairing = [pairing] { return pairing->payload(); };
  // Only the callback is captured, not the whole options, and every listener built gets that same
  // callback.
  env.makeLanListener = [onListening = options.onLanListening](std::string sessionId, std::string secret) {
    return std::make_unique<AnnouncedLanListener>(
        std::make_unique<LocalSignalingServer>(std::move(sessionId), std::move(secret)), onListening);
  };
  env.makeRelayClient = [](std::string url, std::string bearerSecret) -> std::unique_ptr<RelayClient> {
    return std::make_unique<SignalingRelayClient>(url, std::move(bearerSecret));
  };
  env.makeTurnFetcher = []() -> std::unique_ptr<IceServerProvider> {
    return std::make_unique<TurnIceServerProvider>();
  };
  env.makeVirtualDisplay = []() -> std::unique_ptr<VirtualDisplayControl> {
    return std::make_unique<VirtualDisplayControlX11>();
  };
  env.makePeer = []() -> std::unique_ptr<PeerHost> { return std::make_unique<WebRTCPeerHost>(); };
  env.makeCapture = [](std::shared_ptr<VideoFrameSink> videoSource) -> std::unique_ptr<ScreenCapture> {
    return std::make_unique<CaptureEngineScreenCapture>(std::move(videoSource));
  };
  env.makeReconfigWatcher = [](std::function<void()> onChange) -> std::unique_ptr<ReconfigWatcher> {
    return std::make_unique<DisplayReconfigWatch>(std::move(onChange));
  };
  // These two are created once here, unlike the factories, so every holder of this environment
  // shares the same objects.
  env.displays = std::make_shared<DisplayManagerSource>();
  env.userActivity = std::make_shared<UserActivityX11>();
  return env;
}

}  // namespace kestrune

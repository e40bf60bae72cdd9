#pragma once
// A complete LAN viewer: the WebSocket handshake and signaling of lantest::Viewer, with a
// webrtcbin peer that answers the offer, trickles loopback candidates both ways and ends up
// with the video flowing and the "input" channel open.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "kestrune/lan/lan_test_support.h"
#include "tolvek/protocol/signal_message.h"
#include "webrtc_viewer.h"

namespace soak {

class StreamingViewer {
 public:
  explicit StreamingViewer(uint16_t port) : signaling(port) {}

  // Handshake, offer, answer and candidates until the channel is open and the host's first
  // "displays-list" has arrived; false with the reason in `failure` otherwise.
  bool connect(const std::string& secret) {
    if (!signaling.authenticate(secret)) return fail("handshake: " + signaling.failure);
    std::optional<std::string> first = signaling.nextText();
    if (!first) return fail("no offer");
    auto offer = tolvek::decodeSignalMessage(*first);
    if (!offer || !std::holds_alternative<tolvek::signal::Offer>(*offer))
      return fail("not an offer: " + *first);
    std::optional<std::string> answer = rtc.answer(std::get<tolvek::signal::Offer>(*offer).sdp);
    if (!answer) return fail("answer: " + rtc.failure());
    signaling.sendText(tolvek::encodeSignalMessage(tolvek::signal::Answer{*answer}));
    const bool ready = lantest::spinUntil(
        [&] {
          pump();
          return rtc.channelOpen() && !rtc.hostMessages().empty();
        },
        30000);
    if (!ready)
      return fail(std::string("no open channel (connected ") + (rtc.connected() ? "yes" : "no") + ")");
    return true;
  }

  // Passes candidates both ways; call while waiting for anything.
  void pump() {
    while (signaling.pendingTexts() > 0) {
      std::optional<std::string> text = signaling.nextText();
      if (!text) break;
      auto message = tolvek::decodeSignalMessage(*text);
      if (!message) continue;
      if (auto* ice = std::get_if<tolvek::signal::Ice>(&*message)) {
        rtc.addRemoteCandidate(ice->candidate, ice->sdpMLineIndex.value_or(0));
      }
    }
    for (const WebRTCViewer::Candidate& c : rtc.takeLocalCandidates()) {
      signaling.sendText(
          tolvek::encodeSignalMessage(tolvek::signal::Ice{c.candidate, std::nullopt, c.mlineIndex}));
    }
  }

  // Waits (bounded) until `more` frames beyond those counted now have arrived.
  bool waitFrames(uint64_t more, int limitMs = 20000) {
    const uint64_t target = rtc.frames() + more;
    return lantest::spinUntil(
        [&] {
          pump();
          return rtc.frames() >= target;
        },
        limitMs);
  }

  lantest::Viewer signaling;
  WebRTCViewer rtc;
  std::string failure;

 private:
  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }
};

}  // namespace soak

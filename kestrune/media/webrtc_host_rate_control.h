#pragma once
// Fits one connection's video to its path. The viewer's congestion feedback (transport-wide
// reports, REMB) feeds a BandwidthEstimator; every tick the estimate becomes x264's bitrate and
// the source's frame rate (StreamRatePlan). It also keeps a retransmission history long enough
// for the round trip, and every 10 s of streaming logs what the stream did.
//
// Threading: construct, tick() and destroy on the owner thread; feedback arrives on GStreamer
// threads and only touches the estimator under its lock.
#include <chrono>
#include <cstdint>
#include <memory>

#include "kestrune/media/bandwidth_estimator.h"

typedef struct _GstElement GstElement;

namespace kestrune {

class AppsrcVideoSource;

struct StreamStats {
  int64_t targetBps = 0;
  int64_t sentBps = 0;
  double framesPerSecond = 0;
  int64_t roundTripMs = -1;  // -1 until the viewer's first receiver report
  double lossRatio = 0;
  uint64_t retransmittedPackets = 0;
  uint64_t retransmissionRequests = 0;  // that reached rtprtxsend
  uint64_t refusedRetransmissions = 0;  // over the budget (RetransmissionBudget)
};

class WebRTCHostRateControl {
 public:
  // The floor keeps a 1080p frame readable at 5 frames/s; the cap is the product's; the start
  // (until the viewer's feedback says more) is what most paths carry.
  static constexpr BandwidthEstimator::Limits kLimits{250'000, 2'500'000, 1'200'000};
  static constexpr std::chrono::milliseconds kTickInterval{100};
  static constexpr std::chrono::seconds kReportInterval{10};
  // Retransmissions are served from packets at most this old.
  static constexpr unsigned kRetransmissionHistoryMs = 1000;

  // Holds references on the elements; `payloader` is where feedback arrives upstream.
  WebRTCHostRateControl(GstElement* webrtc, GstElement* encoder, GstElement* payloader,
                        std::shared_ptr<AppsrcVideoSource> source);
  ~WebRTCHostRateControl();
  WebRTCHostRateControl(const WebRTCHostRateControl&) = delete;
  WebRTCHostRateControl& operator=(const WebRTCHostRateControl&) = delete;

  // Applies the estimate; every kReportInterval while the peer is connected, logs one line.
  void tick();

  // Figures of the last report interval (or since the start).
  StreamStats stats() const { return stats_; }

  struct Feedback;  // what GStreamer threads share with the owner

 private:
  void findSessionParts();
  void report(std::chrono::steady_clock::time_point now);

  GstElement* webrtc_;
  GstElement* encoder_;
  GstElement* payloader_;
  std::shared_ptr<AppsrcVideoSource> source_;
  std::shared_ptr<Feedback> feedback_;
  unsigned long feedbackProbe_ = 0;
  unsigned long bytesProbe_ = 0;
  GstElement* rtpSession_ = nullptr;  // rtpbin's session 0 (bundled: everything)
  GstElement* retransmitter_ = nullptr;
  unsigned long retransmissionProbe_ = 0;
  void* internalSession_ = nullptr;  // RTPSession, for REMB
  unsigned long rembHandler_ = 0;
  int appliedKbps_ = 0;
  int appliedFramesPerSecond_ = 0;
  StreamStats stats_;
  std::chrono::steady_clock::time_point lastReport_;
  uint64_t framesAtReport_ = 0;
  uint64_t bytesAtReport_ = 0;
};

}  // namespace kestrune

// Frame rate and encoder setting for a target bitrate: resolution kept, frames thinned.
#include "kestrune/media/stream_rate_plan.h"

#include <gtest/gtest.h>

using kestrune::StreamRate;
using kestrune::StreamRatePlan;

namespace {

TEST(StreamRatePlan, LowersTheFrameRateNotTheResolutionBelowWhatFullRateNeeds) {
  struct Case {
    const char* what;
    int64_t targetBps;
    int width;
    int height;
    StreamRate expected;
  };
  const Case cases[] = {
      {"1080p at the cap: full rate", 2'500'000, 1920, 1080, {30, 2500, 150}},
      {"1080p, just enough for 30", 1'866'240, 1920, 1080, {30, 1866, 150}},
      {"1080p on a 1.5 Mbit/s path", 1'275'000, 1920, 1080, {20, 1912, 100}},
      {"1080p on 800 kbit/s", 680'000, 1920, 1080, {10, 2040, 50}},
      {"1080p at the floor: never below 5 frames/s", 100'000, 1920, 1080, {5, 600, 25}},
      {"720p needs less", 900'000, 1280, 720, {30, 900, 150}},
      {"size not known yet", 1'000'000, 0, 0, {30, 1000, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StreamRate got = StreamRatePlan::plan(c.targetBps, c.width, c.height);
    EXPECT_EQ(got.framesPerSecond, c.expected.framesPerSecond);
    EXPECT_EQ(got.encoderKbps, c.expected.encoderKbps);
    // In bits, the rate buffer stays the same share of the target.
    EXPECT_EQ(got.rateBufferMs, c.expected.rateBufferMs);
  }
}

}  // namespace

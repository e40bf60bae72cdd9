/*
 * Checks CaptureEngine::frameSize, which scales a display's bounds up by its mode width and rounds
 * both sides down to even, and checks that stop() on an engine that never started returns and can
 * be called again.
 */
#include "kestrune/media/capture_engine.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(CaptureEngineFrameSize, ScalesByTheModeAndKeepsSizesEven) {
  struct Case {
    const char* what;
    int width, height;
    uint32_t modeWidth;
    CaptureEngine::Size expected;
  };
  // For example, 2880/1440 gives 2, doubling 900 to 1800, while 1500/1000 truncates to 1 and
  // leaves 1000x600 unchanged.
  const Case cases[] = {
      {"HiDPI mode twice the bounds", 1440, 900, 2880, {2880, 1800}},
      {"mode as wide as the bounds", 1440, 900, 1440, {1440, 900}},
      {"no mode", 1280, 720, 0, {1280, 720}},
      {"mode smaller than the bounds never shrinks", 3840, 2160, 1920, {3840, 2160}},
      {"non-integer ratio truncates", 1000, 600, 1500, {1000, 600}},
      {"odd sizes rounded down to even", 1367, 769, 0, {1366, 768}},
      {"empty display", 0, 0, 1920, {0, 0}},
  };
  for (const auto& c : cases) {
    DisplayManager::PlatformDisplay d;
    d.width = c.width;
    d.height = c.height;
    d.modeWidth = c.modeWidth;
    EXPECT_EQ(CaptureEngine::frameSize(d), c.expected) << c.what;
  }
}

TEST(CaptureEngineStop, WithNothingRunningReturnsAtOnce) {
  CaptureEngine engine(nullptr);
  EXPECT_FALSE(engine.isRunning());
  // The second stop() checks that repeating it on an idle engine still returns at once.
  engine.stop();
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
}

}  // namespace
}  // namespace kestrune

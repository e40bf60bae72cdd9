// Cost of one captured 1080p frame on a private Xvfb: SHM read of the display, pointer blend
// and BGRx -> I420, as the capture thread does it 30 times a second; and the conversion alone.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "kestrune/media/capture_engine_grabber.h"
#include "bench/percentiles.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_CaptureAndConvert1080p(benchmark::State& state) {
  testsupport::XvfbServer server({1920, 1080, 24, {}});
  if (!server.running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  // Done before the grabber is opened, since open is handed only a size and an active flag and no
  // display name.
  server.exportDisplay();
  kestrune::DisplayManager::PlatformDisplay display;
  display.width = 1920;
  display.height = 1080;
  display.active = true;
  auto opened = kestrune::CaptureEngine::Grabber::open(display, {1920, 1080});
  // open returns a variant, and only the unique_ptr alternative means success; any other
  // alternative skips the run rather than measuring nothing.
  auto* grabber = std::get_if<std::unique_ptr<kestrune::CaptureEngine::Grabber>>(&opened);
  if (!grabber) {
    state.SkipWithError("cannot read the display");
    return;
  }
  std::vector<double> ms;
  // Pre-incremented at each grab, so the first frame is numbered 1.
  int64_t frame = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const kestrune::I420FrameView* view = (*grabber)->grab(++frame);
    // Each grab is timed on its own in milliseconds, so that reportPercentiles can add the median
    // and p95 to the mean that the library reports.
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(view);
  }
  bench::reportPercentiles(state, ms, "ms");
}
// Real time, because much of each grab is spent waiting on the X server, which the CPU time of
// this thread would not count.
BENCHMARK(BM_CaptureAndConvert1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_Convert1080p(benchmark::State& state) {
  constexpr int w = 1920, h = 1080;
  std::vector<uint8_t> bgrx(static_cast<size_t>(w) * h * 4);
  // A byte pattern that is not flat: i*7 wraps modulo 256, so byte 37 holds 259 - 256 = 3.
  for (size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<uint8_t>(i * 7);
  // I420 keeps one chroma sample per 2×2 block, so U and V each take a quarter of Y: 960×540 =
  // 518,400 bytes against 2,073,600.
  std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    libyuv::ARGBToI420(bgrx.data(), w * 4, y.data(), w, u.data(), w / 2, v.data(), w / 2, w, h);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    benchmark::DoNotOptimize(y.data());
  }
  bench::reportPercentiles(state, ms, "ms");
}
BENCHMARK(BM_Convert1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

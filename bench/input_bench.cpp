// Latency of remote input on a private Xvfb: from the bytes of one data-channel message handed
// to the router to the X requests it makes being flushed to the server (decode, routing, the hop
// to the injector's thread, mapping, XTest requests, flush).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "bench/percentiles.h"
#include "kestrune/input/clipboard_bridge.h"
#include "kestrune/input/clipboard_source_x11.h"
#include "kestrune/input/event_poster_x11.h"
#include "kestrune/input/input_injector.h"
#include "kestrune/input/input_router.h"
#include "support/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Passes everything on and notes when the last flush reached the server's socket.
class FlushTimingPoster : public kestrune::EventPoster {
 public:
  // Owns the real poster; every call is passed on unchanged, and only flush adds a time stamp.
  explicit FlushTimingPoster(std::unique_ptr<kestrune::EventPoster> inner) : inner_(std::move(inner)) {}
  void movePointer(int x, int y, std::optional<tolvek::MouseButton> d) override {
    inner_->movePointer(x, y, d);
  }
  void button(tolvek::MouseButton b, bool down, int64_t s) override { inner_->button(b, down, s); }
  void scrollLines(int32_t v, int32_t h) override { inner_->scrollLines(v, h); }
  void key(uint32_t keysym, bool down) override { inner_->key(keysym, down); }
  void typeCharacters(std::u32string_view c) override { inner_->typeCharacters(c); }
  kestrune::CopyShortcut copyShortcut() override { return inner_->copyShortcut(); }
  std::optional<std::string> switchDesktop(kestrune::DesktopMove m) override {
    return inner_->switchDesktop(m);
  }
  void flush() override {
    inner_->flush();
    // Stamped after the inner flush returns, so the sample includes the flush itself; stored as a
    // raw steady_clock count in an atomic because the injector's thread writes it while the
    // benchmark thread reads it.
    flushedAt.store(Clock::now().time_since_epoch().count());
  }
  // Zero until the first flush; it always holds the time of the latest flush.
  std::atomic<Clock::rep> flushedAt{0};

 private:
  std::unique_ptr<kestrune::EventPoster> inner_;
};

// arg 0: mouse-move, 1: mouse-click, 2: key "Enter", 3: text on a lent key ("é").
void BM_MessageToFlush(benchmark::State& state) {
  // argc and argv are static because QCoreApplication keeps a reference to them for its whole
  // life; the app is static so that it is built only once, even though this function runs once for
  // each argument.
  static int argc = 1;
  static char name[] = "input_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);

  testsupport::XvfbServer server({1920, 1080, 24, {}});
  if (!server.running()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  auto x11 = kestrune::EventPosterX11::connect(server.display());
  auto source = kestrune::ClipboardSourceX11::connect(server.display());
  if (!x11 || !source) {
    state.SkipWithError("cannot open the X server");
    return;
  }
  auto timed = std::make_unique<FlushTimingPoster>(std::move(*x11));
  // Raw pointer kept before ownership moves into the injector, so that flushedAt can still be
  // read; it stays valid as long as the injector lives.
  FlushTimingPoster* poster = timed.get();
  auto injector = std::make_shared<kestrune::InputInjector>(std::move(timed));
  auto bridge = std::make_shared<kestrune::ClipboardBridge>(injector, std::move(*source));
  kestrune::InputRouter router(injector, bridge);

  kestrune::InputContext context;
  context.currentDisplay = tolvek::DisplayInfo{1, "bench", 1920, 1080, 0, 0, 1920, 1080, true};
  std::vector<double> us;
  int64_t i = 0;
  for (auto _ : state) {
    ++i;
    std::string json;
    switch (state.range(0)) {
      case 0:
        // i % 1000 walks x through 0.000..0.999 so that successive moves differ: i = 1 gives
        // "0.001000", and i = 1000 gives "0.000000".
        json = R"({"kind":"mouse-move","x":)" + std::to_string((i % 1000) / 1000.0) + R"(,"y":0.5})";
        break;
      case 1:
        json = R"({"kind":"mouse-click","x":)" + std::to_string((i % 1000) / 1000.0) + R"(,"y":0.5})";
        break;
      case 2:
        json = R"({"kind":"key","key":"Enter"})";
        break;
      default:
        json = R"({"kind":"text","text":"é"})";
        break;
    }
    // Built before start, so making the JSON is not part of the sample.
    QByteArray bytes = QByteArray::fromStdString(json);
    const auto start = Clock::now();
    QCoro::waitFor(router.handle(bytes, context));
    // Reads the latest flush, so the sample is only right if handle flushed before waitFor
    // returned.
    Clock::time_point flushed{Clock::duration(poster->flushedAt.load())};
    us.push_back(std::chrono::duration<double, std::micro>(flushed - start).count());
  }
  bench::reportPercentiles(state, us, "us");
}
// One run per message kind; the kind is reported as "kind".
BENCHMARK(BM_MessageToFlush)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

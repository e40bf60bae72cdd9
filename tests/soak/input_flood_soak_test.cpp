// A viewer that floods the "input" data channel of a real orvane --headless: 10,000 messages a
// second of every kind (pointer moves, clicks, presses, scrolls, keys, text), with malformed and
// oversized ones among them, from a real webrtcbin peer. Every message is applied or dropped with
// its log line; what the host cannot keep up with is shed by its bounded input queue (logged when
// shedding starts and when it has caught up). The pointer of the host's X server ends where the
// last move put it with no button left down, and the host still serves the next viewer.
// ORVANE_SOAK_FLOOD_SECONDS sets the length of the flood (default 3).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "kestrune/lan/lan_test_support.h"
#include "soak_host.h"
#include "streaming_viewer.h"
#include "tolvek/protocol/host_message.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 10000;  // messages per second
constexpr size_t kMaxInputBytes = 65536;

// What the host must do with a message.
enum class Fate { applied, tooLarge, bad, unknownKey, truncated };

struct Kind {
  const char* name;
  int weight;  // per 10,000 messages
  std::function<std::vector<std::string>(std::mt19937&)> make;
  Fate fate;
};

std::string number(std::mt19937& rng, double lo, double hi) {
  return std::to_string(std::uniform_real_distribution<double>(lo, hi)(rng));
}

std::string padded(size_t bytes) {
  const std::string head = R"({"kind":"text","text":")", tail = R"("})";
  return head + std::string(bytes - head.size() - tail.size(), 'q') + tail;
}

std::vector<Kind> kinds() {
  static const char* const buttons[] = {R"(,"button":"left")", R"(,"button":"right")",
                                        R"(,"button":"middle")", ""};
  static const char* const keys[] = {"Enter", "Tab", "ArrowUp", "Left", "Backspace", "Escape", "Home", " "};
  static const char* const malformed[] = {
      "not json {",
      R"({"kind":"mouse-move"})",
      R"({"kind":"warp","x":0.5,"y":0.5})",
      R"({"kind":"mouse-click","x":0.5,"y":0.5,"button":"Left"})",
      R"([])",
      R"({"kind":"scroll","dx":2.5})",
      R"({"kind":"set-display","id":-1})",
      R"({"kind":"text","text":7})",
      R"({"x":0.5,"y":0.5})",
      "\xff\xfe{}",
  };
  const auto point = [](std::mt19937& rng) {
    return R"("x":)" + number(rng, -0.2, 1.2) + R"(,"y":)" + number(rng, -0.2, 1.2);
  };
  return {
      {"mouse-move", 4000,
       [=](std::mt19937& r) { return std::vector{R"({"kind":"mouse-move",)" + point(r) + "}"}; },
       Fate::applied},
      {"mouse-click", 1000,
       [=](std::mt19937& r) {
         return std::vector{R"({"kind":"mouse-click",)" + point(r) + buttons[r() % 4] + "}"};
       },
       Fate::applied},
      {"mouse-down then mouse-up", 500,
       [=](std::mt19937& r) {
         const std::string button = buttons[r() % 3];
         return std::vector{R"({"kind":"mouse-down",)" + point(r) + button + "}",
                            R"({"kind":"mouse-up",)" + point(r) + button + "}"};
       },
       Fate::applied},
      {"scroll", 1500,
       [](std::mt19937& r) {
         return std::vector{R"({"kind":"scroll","dx":)" + std::to_string(int(r() % 10001) - 5000) +
                            R"(,"dy":)" + std::to_string(int(r() % 21) - 10) + "}"};
       },
       Fate::applied},
      {"key", 1000,
       [](std::mt19937& r) {
         return std::vector{std::string(R"({"kind":"key","key":")") + keys[r() % 8] + R"("})"};
       },
       Fate::applied},
      {"unknown key", 200,
       [](std::mt19937&) { return std::vector<std::string>{R"({"kind":"key","key":"NoSuchKey"})"}; },
       Fate::unknownKey},
      {"text", 1000,
       [](std::mt19937& r) {
         std::string t(1 + r() % 12, 'a');
         for (char& c : t) c = char('a' + r() % 26);
         return std::vector{R"({"kind":"text","text":")" + t + R"("})"};
       },
       Fate::applied},
      {"text without a key of its own", 5,
       [](std::mt19937&) { return std::vector<std::string>{R"({"kind":"text","text":"é→"})"}; },
       Fate::applied},
      {"text of 4,100 units", 2,
       [](std::mt19937&) {
         return std::vector{R"({"kind":"text","text":")" + std::string(4100, 'z') + R"("})"};
       },
       Fate::truncated},
      {"malformed", 700, [](std::mt19937& r) { return std::vector<std::string>{malformed[r() % 10]}; },
       Fate::bad},
      {"65,537 bytes", 3, [](std::mt19937&) { return std::vector{padded(kMaxInputBytes + 1)}; },
       Fate::tooLarge},
      {"1 MiB", 1, [](std::mt19937&) { return std::vector{padded(1 << 20)}; }, Fate::tooLarge},
  };
}

// The pointer of an X server, and whether any button is down.
struct Pointer {
  int x = -1, y = -1;
  bool buttonDown = false;
  bool operator==(const Pointer&) const = default;
};

class XPointer {
 public:
  explicit XPointer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~XPointer() { xcb_disconnect(c_); }
  std::optional<Pointer> read() {
    if (xcb_connection_has_error(c_)) return std::nullopt;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root), nullptr);
    if (!r) return std::nullopt;
    constexpr uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
    Pointer p{r->root_x, r->root_y, (r->mask & buttons) != 0};
    free(r);
    return p;
  }

 private:
  xcb_connection_t* c_;
};

int count(const std::string& text, const std::string& needle) { return lantest::occurrences(text, needle); }

// The jobs the host's input queue shed, from its "caught up" lines.
long shedJobs(const std::string& err) {
  static const std::regex line(R"(input queue caught up; (\d+) jobs were dropped)");
  long total = 0;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it) {
    total += std::stol((*it)[1]);
  }
  return total;
}

TEST(InputFloodSoak, EveryKindAtTenThousandASecondIsAppliedOrDroppedAndTheHostStaysResponsive) {
  const int seconds = soak::envCount("ORVANE_SOAK_FLOOD_SECONDS", 3);
  soak::SoakHost host;
  ASSERT_NO_FATAL_FAILURE(host.launch());
  const std::string secret = host.pairing->s;

  auto viewer = std::make_unique<soak::StreamingViewer>(host.port);
  ASSERT_TRUE(viewer->connect(secret)) << viewer->failure << "\n" << host.host->err();
  auto list = tolvek::decodeHostMessage(viewer->rtc.hostMessages().front());
  ASSERT_TRUE(list.ok());
  const auto& displays = std::get<tolvek::host::DisplaysList>(*list);
  ASSERT_TRUE(displays.currentId);
  tolvek::DisplayInfo display;
  for (const auto& d : displays.displays) {
    if (d.id == *displays.currentId) display = d;
  }
  ASSERT_GT(display.width, 0);

  // The flood, paced in slices of 10 ms.
  std::mt19937 rng(20261212);
  const std::vector<Kind> table = kinds();
  std::vector<int> weights;
  for (const auto& k : table) weights.push_back(k.weight);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::map<std::string, int> sentByKind;
  std::map<Fate, int> expected;
  std::string firstRefusal;
  int sent = 0, refused = 0, copyRequests = 0, switches = 0;
  uint64_t maxBuffered = 0;
  const int total = kRate * seconds;
  QElapsedTimer clock;
  clock.start();
  while (sent < total) {
    const int due = std::min<int>(total, int(clock.elapsed() * kRate / 1000) + kRate / 100);
    while (sent < due) {
      const Kind& kind = table[pick(rng)];
      for (const std::string& m : kind.make(rng)) {
        ++sent;
        ++sentByKind[kind.name];
        ++expected[kind.fate];
        if (!viewer->rtc.send(m)) {
          ++refused;
          if (firstRefusal.empty()) firstRefusal = viewer->rtc.lastSendError();
        }
      }
      // Now and then the two kinds that reach beyond the injector.
      if (sent % 5000 == 0) {
        viewer->rtc.send(R"({"kind":"copy-request"})");
        viewer->rtc.send(R"({"kind":"set-display","id":)" + std::to_string(display.id) + "}");
        ++copyRequests;
        ++switches;
      }
    }
    maxBuffered = std::max(maxBuffered, viewer->rtc.bufferedAmount());
    viewer->pump();
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(10ms);
  }
  // Exactly the limit is still read; the last message puts the pointer at a known place.
  ASSERT_TRUE(viewer->rtc.send(padded(kMaxInputBytes)));
  ++expected[Fate::truncated];
  const double fx = 0.3125, fy = 0.625;
  ASSERT_TRUE(viewer->rtc.send(R"({"kind":"mouse-move","x":0.3125,"y":0.625})"));
  const double sendSeconds = clock.elapsed() / 1000.0;

  // The host works through what it was sent, in order.
  const Pointer target{int(fx * display.width) + display.globalX, int(fy * display.height) + display.globalY,
                       false};
  XPointer pointer(host.xvfb->display());
  std::optional<Pointer> seen;
  const std::string tooLargeLine = "input msg too large (", badLine = "bad input msg (";
  const std::string unknownLine = "unknown key: NoSuchKey", truncatedLine = "typeText too long (";
  const std::string sheddingLine = "input queue full (", caughtUpLine = "input queue caught up; ";
  const bool settled = lantest::spinUntil(
      [&] {
        viewer->pump();
        seen = pointer.read();
        const std::string err = host.host->err();
        int clipboards = 0;
        for (const std::string& m : viewer->rtc.hostMessages())
          clipboards += m.find(R"("kind":"clipboard")") != std::string::npos;
        // Malformed and oversized messages are dropped before they are queued: every one is
        // logged. What the queue shed is gone without a trace of its own, so then the host is
        // done once it has caught up (and the last move is never shed: moves go oldest first).
        const bool shedding = count(err, sheddingLine) > 0;
        const bool workedOff =
            shedding ? count(err, caughtUpLine) == count(err, sheddingLine)
                     : count(err, truncatedLine) == expected[Fate::truncated] && clipboards == copyRequests;
        return seen == target && count(err, tooLargeLine) + refused == expected[Fate::tooLarge] &&
               count(err, badLine) == expected[Fate::bad] && workedOff;
      },
      180000);
  const double drainSeconds = clock.elapsed() / 1000.0 - sendSeconds;
  const std::string err = host.host->err();
  EXPECT_TRUE(settled) << "pointer " << (seen ? std::to_string(seen->x) + "," + std::to_string(seen->y) : "?")
                       << ", expected " << target.x << "," << target.y;
  EXPECT_TRUE(host.alive());
  // Over 65,536 bytes is also over the channel's negotiated message size: the viewer's own stack
  // refuses those, and whatever gets through must be dropped by the host.
  EXPECT_EQ(count(err, tooLargeLine) + refused, expected[Fate::tooLarge]) << firstRefusal;
  EXPECT_EQ(count(err, badLine), expected[Fate::bad]);
  // Of what reaches the injector, every message is accounted for; when jobs were shed, at most.
  const long shed = shedJobs(err);
  const auto accountedFor = [shed](int seen, int sentCount) {
    return shed > 0 ? seen <= sentCount : seen == sentCount;
  };
  EXPECT_EQ(count(err, sheddingLine) > 0, shed > 0);
  EXPECT_PRED2(accountedFor, count(err, unknownLine), expected[Fate::unknownKey]);
  EXPECT_PRED2(accountedFor, count(err, truncatedLine), expected[Fate::truncated]);
  // Each copy request is answered; each switch to the current display pushes the list again.
  int clipboards = 0, lists = 0;
  for (const std::string& m : viewer->rtc.hostMessages()) {
    clipboards += m.find(R"("kind":"clipboard")") != std::string::npos;
    lists += m.find(R"("kind":"displays-list")") != std::string::npos;
  }
  EXPECT_PRED2(accountedFor, clipboards, copyRequests);
  EXPECT_EQ(lists, 1 + switches);
  EXPECT_TRUE(viewer->waitFrames(10)) << "video stopped";
  const soak::ProcessFigures figures = host.figures();

  // The next viewer is served at once.
  QElapsedTimer offerClock;
  offerClock.start();
  lantest::Viewer next(host.port);
  ASSERT_TRUE(next.authenticate(secret)) << next.failure;
  const std::optional<std::string> offer = next.nextText();
  ASSERT_TRUE(offer && offer->find("\"offer\"") != std::string::npos) << host.host->err();
  const qint64 offerMs = offerClock.elapsed();

  std::cout << "soak: input flood " << sent << " messages in " << sendSeconds << " s ("
            << int(sent / sendSeconds) << "/s) from a webrtcbin viewer, at most " << maxBuffered
            << " bytes buffered; " << refused << " over 65,536 bytes refused by the viewer's channel ("
            << firstRefusal << ")\n"
            << "soak: kinds:";
  for (const auto& [name, n] : sentByKind) std::cout << " " << name << " " << n << ";";
  std::cout << " copy-request " << copyRequests << "; set-display " << switches << "; 65,536 bytes 1\n"
            << "soak: host dropped " << count(err, tooLargeLine) << " too large, " << count(err, badLine)
            << " malformed, " << count(err, unknownLine) << " unknown keys, truncated "
            << count(err, truncatedLine) << " texts; shed " << shed << " queued jobs; answered " << clipboards
            << " copy requests, pushed " << lists << " display lists\n"
            << "soak: pointer at " << (seen ? std::to_string(seen->x) + "," + std::to_string(seen->y) : "?")
            << " (the last move: " << target.x << "," << target.y << "), no button down, " << drainSeconds
            << " s after the last message; video still flowing; host RSS " << figures.rssKb
            << " KiB, threads " << figures.threads << "\n"
            << "soak: next viewer's offer " << offerMs << " ms after it connected\n";
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }

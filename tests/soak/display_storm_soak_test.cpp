// RandR storms on the private X server of a streaming orvane --headless: monitors added and
// removed, the mode changed, the output switched off and on, many times and at uneven pace
// while a webrtcbin viewer watches. At the end exactly one capture runs, on a display of the
// final layout that the viewer was told about, and video still arrives.
// ORVANE_SOAK_RANDR_CHANGES sets the number of changes (default 60).
#include <dirent.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

#include "kestrune/lan/lan_test_support.h"
#include "soak_host.h"
#include "streaming_viewer.h"
#include "tolvek/protocol/host_message.h"

namespace {

struct Change {
  const char* name;
  std::vector<QStringList> commands;  // xrandr argument lists, run in order
};

const std::vector<Change>& changes() {
  static const std::vector<Change> table = {
      {"split into two monitors",
       {{"--setmonitor", "L", "1280/340x1440/190+0+0", "screen"},
        {"--setmonitor", "R", "1280/340x1440/190+1280+0", "none"}}},
      {"remove the right monitor", {{"--delmonitor", "R"}}},
      {"remove the left monitor", {{"--delmonitor", "L"}}},
      {"mode 1280x720", {{"--output", "screen", "--mode", "1280x720", "--fb", "1280x720"}}},
      {"mode 2560x1440", {{"--output", "screen", "--mode", "2560x1440", "--fb", "2560x1440"}}},
      {"output off", {{"--output", "screen", "--off", "--fb", "640x480"}}},
      {"output on", {{"--output", "screen", "--mode", "2560x1440", "--fb", "2560x1440"}}},
  };
  return table;
}

// Runs xrandr on `display`; false when it failed (some changes do not fit the current layout).
bool xrandr(const std::string& display, const QStringList& arguments) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(display));
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("xrandr", arguments);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Threads of a process by name ("orvane" for unnamed ones), without GLib's pool workers, which
// come and go by themselves.
std::map<std::string, int> threadNames(pid_t pid) {
  std::map<std::string, int> names;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(dir + "/" + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name.rfind("pool-", 0) != 0) ++names[name];
    }
    closedir(d);
  }
  return names;
}

std::string describe(const std::map<std::string, int>& names) {
  std::string text;
  for (const auto& [name, n] : names) text += (text.empty() ? "" : ", ") + name + " " + std::to_string(n);
  return text;
}

int count(const std::string& text, const std::string& needle) { return lantest::occurrences(text, needle); }

TEST(DisplayStormSoak, OneCaptureOnAValidDisplayAfterRandRStormsWhileStreaming) {
  const int total = soak::envCount("ORVANE_SOAK_RANDR_CHANGES", 60);
  soak::SoakHost host;
  soak::SoakHost::Options options;
  options.width = 2560;
  options.height = 1440;
  ASSERT_NO_FATAL_FAILURE(host.launch(options));
  const std::string display = host.xvfb->display();
  ASSERT_TRUE(xrandr(display, {"--newmode", "1280x720", "74.25", "1280", "1390", "1430", "1650", "720", "725",
                               "730", "750"}));
  ASSERT_TRUE(xrandr(display, {"--addmode", "screen", "1280x720"}));
  // Let the new mode's reconfiguration pass before the viewer comes.
  lantest::spinUntil([] { return false; }, 1000);

  soak::StreamingViewer viewer(host.port);
  ASSERT_TRUE(viewer.connect(host.pairing->s)) << viewer.failure << "\n" << host.host->err();
  ASSERT_TRUE(viewer.waitFrames(30)) << host.host->err();
  // Streaming one display: the threads and descriptors of one capture are in these figures.
  lantest::spinUntil([] { return false; }, 1000);
  const soak::ProcessFigures streaming = host.figures();
  const std::map<std::string, int> streamingThreads = threadNames(host.pid);

  std::mt19937 rng(4242);
  std::map<std::string, int> done, failed;
  for (int i = 0; i < total; ++i) {
    const Change& change = changes()[rng() % changes().size()];
    bool ok = true;
    for (const QStringList& command : change.commands) ok = xrandr(display, command) && ok;
    ++(ok ? done : failed)[change.name];
    // Uneven pace: bursts inside the 0.4 s debounce and changes that each get their own refresh.
    lantest::spinUntil(
        [&] {
          viewer.pump();
          return false;
        },
        int(rng() % 700));
    ASSERT_TRUE(host.alive()) << "after " << i + 1 << " changes\n" << host.host->err();
  }
  // The last list the viewer got once it describes `displays` displays of `width` pixels.
  std::optional<tolvek::host::DisplaysList> last;
  const auto toldLayout = [&](size_t displays, uint32_t width) {
    return lantest::spinUntil(
        [&] {
          viewer.pump();
          const auto messages = viewer.rtc.hostMessages();
          auto decoded = tolvek::decodeHostMessage(messages.back());
          if (!decoded.ok() || !std::holds_alternative<tolvek::host::DisplaysList>(*decoded)) return false;
          last = std::get<tolvek::host::DisplaysList>(*decoded);
          return last->displays.size() == displays && last->displays.front().pixelWidth == width;
        },
        20000);
  };
  // The captured display changes its mode (the session keeps its capture): video goes on.
  xrandr(display, {"--delmonitor", "L"});
  xrandr(display, {"--delmonitor", "R"});
  ASSERT_TRUE(xrandr(display, {"--output", "screen", "--mode", "2560x1440", "--fb", "2560x1440"}));
  ASSERT_TRUE(toldLayout(1, 2560)) << host.host->err();
  // The capture starts afresh at full size (the storm may have left it on a smaller mode).
  const size_t listsBeforeSwitch = viewer.rtc.hostMessages().size();
  ASSERT_TRUE(
      viewer.rtc.send(R"({"kind":"set-display","id":)" + std::to_string(last->displays.front().id) + "}"));
  ASSERT_TRUE(lantest::spinUntil(
      [&] {
        viewer.pump();
        return viewer.rtc.hostMessages().size() > listsBeforeSwitch;
      },
      20000));
  ASSERT_TRUE(viewer.waitFrames(10));
  ASSERT_TRUE(xrandr(display, {"--output", "screen", "--mode", "1280x720", "--fb", "1280x720"}));
  EXPECT_TRUE(toldLayout(1, 1280)) << "the viewer was not told of the new mode";
  const bool framesAfterModeChange = viewer.waitFrames(30);
  EXPECT_TRUE(framesAfterModeChange) << "video stopped after the mode change\n" << host.host->err();

  // The final layout: the output at full size, split into two monitors.
  ASSERT_TRUE(xrandr(display, {"--output", "screen", "--mode", "2560x1440", "--fb", "2560x1440"}));
  for (const QStringList& command : changes()[0].commands) ASSERT_TRUE(xrandr(display, command));
  const bool told = toldLayout(2, 1280);
  EXPECT_TRUE(told) << "no list of the final two displays reached the viewer";
  const bool frames = viewer.waitFrames(30);
  EXPECT_TRUE(frames) << "video stopped\n" << host.host->err();
  lantest::spinUntil(
      [&] {
        viewer.pump();
        return false;
      },
      2000);

  std::vector<std::string> names;
  bool currentListed = false;
  if (last) {
    for (const auto& d : last->displays) {
      names.push_back(d.name + " " + std::to_string(d.pixelWidth) + "x" + std::to_string(d.pixelHeight) +
                      "+" + std::to_string(d.globalX) + "+" + std::to_string(d.globalY));
      currentListed = currentListed || (last->currentId && *last->currentId == d.id);
    }
  }
  EXPECT_TRUE(currentListed) << "the current display is not one of the final layout";

  // Exactly one capture: the threads and descriptors of the host streaming one display.
  const soak::ProcessFigures after = host.figures();
  const std::map<std::string, int> afterThreads = threadNames(host.pid);
  // A second capture would add its worker ("orvane"); a second peer its pipeline threads.
  EXPECT_EQ(afterThreads, streamingThreads) << describe(afterThreads) << " / " << describe(streamingThreads);
  EXPECT_LE(after.fds, streaming.fds + 1);
  EXPECT_GE(after.fds, streaming.fds - 1);
  EXPECT_EQ(host.lastStatus(), "Connected (viewer)");

  const std::string err = host.host->err();
  int succeeded = 0;
  for (const auto& [name, n] : done) succeeded += n;
  std::cout << "soak: " << total << " RandR changes while streaming (" << succeeded << " applied, "
            << total - succeeded << " refused by the X server as not fitting the layout):";
  for (const auto& [name, n] : done) std::cout << " " << name << " " << n << ";";
  std::cout << "\n"
            << "soak: host logged " << count(err, "capture started: display=") << " capture starts, "
            << count(err, "capture follows display=") << " captures following their display, "
            << count(err, "current display gone → fallback to") << " fallbacks, "
            << count(err, "no display after reconfig; input disabled") << " times no display\n"
            << "soak: final list " << ::testing::PrintToString(names) << ", current "
            << (last && last->currentId ? std::to_string(*last->currentId) : "none")
            << (currentListed ? " (listed)" : "") << "; video after a mode change of the captured display "
            << (framesAfterModeChange ? "flowing" : "STOPPED") << ", at the end "
            << (frames ? "flowing" : "STOPPED") << ", " << viewer.rtc.frames() << " frames in all\n"
            << "soak: host threads while streaming " << streaming.threads << ", after " << after.threads
            << "; fds " << streaming.fds << ", after " << after.fds << "\n";
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }

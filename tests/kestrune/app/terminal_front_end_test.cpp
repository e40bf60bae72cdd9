// The terminal front end tells the user when the keyring cannot keep the pairing.
#include "kestrune/app/terminal_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app_state_harness.h"
#include "kestrune/pairing/pairing_manager.h"

namespace {

// Everything written to `file` so far.
std::string contentsOf(std::FILE* file) {
  // Flushing first puts buffered output into the file before it is read; reading to EOF leaves the
  // position at the end, so the front end's later writes follow what was read.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(char(c));
  return text;
}

TEST(TerminalFrontEndTest, SaysWhenTheKeyringCannotKeepThePairing) {
  const std::string locked =
      "pairing: the keyring cannot keep it (the keyring is locked); it lasts only until orvane quits\n";
  const std::string refused =
      "pairing: the keyring cannot keep it (no Secret Service); it lasts only until orvane quits\n";
  struct Case {
    const char* name;
    std::optional<std::string> readFailure;
    std::string expectedAtStart;
  };
  // The "refused" message is not a start case; both cases expect it after the refused regeneration
  // below.
  const Case cases[] = {
      {"usable keyring", std::nullopt, ""},
      {"locked keyring", "the keyring is locked", locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::Harness harness;
    harness.keychain->readFailure = c.readFailure;
    auto state = harness.launch();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    kestrune::TerminalFrontEnd frontEnd(out, false, true);
    frontEnd.attach(*state);
    // Read right after attach: the keyring notice has to be written during attach, not later.
    const std::string atStart = contentsOf(out);
    if (c.expectedAtStart.empty()) {
      EXPECT_EQ(atStart.find("pairing: the keyring"), std::string::npos) << atStart;
    } else {
      EXPECT_NE(atStart.find(c.expectedAtStart), std::string::npos) << atStart;
    }

    // A regeneration the keyring refuses is reported too.
    harness.keychain->refuseWrites = true;
    state->pairing().regenerate();
    EXPECT_NE(contentsOf(out).find(refused), std::string::npos);
    std::fclose(out);
  }
}

}  // namespace

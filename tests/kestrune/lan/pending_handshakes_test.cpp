// Who may start a LAN handshake, and which pending one makes room when the table is full.
#include "kestrune/lan/pending_handshakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using kestrune::PendingHandshakes;

namespace {

// One step of a scenario: a connection from `address` arrives (or, with `end` set, the n-th
// admitted connection ends) and the table answers.
struct Step {
  std::string address;
  // Whether admit() must hand out an id; a refused step adds nothing to the admitted list, so
  // later indices skip it.
  bool admitted;
  std::optional<int> evicts;  // the n-th admitted connection (0-based) is closed for it
  // When set, the step calls remove() on that admitted id instead of admit(), and the other fields
  // are ignored.
  std::optional<int> end = std::nullopt;
};

// perAddress and overall go straight to the PendingHandshakes constructor as the per-address share
// and the table's total capacity.
struct Scenario {
  const char* name;
  int perAddress;
  int overall;
  std::vector<Step> steps;
};

TEST(PendingHandshakesTest, AdmitsRefusesAndEvictsOldestFirst) {
  // In the third scenario the capacity is 3: a, b and c fill it, d closes a (index 0), e closes b
  // (index 1), and a comes back in by closing c (index 2).
  const std::vector<Scenario> scenarios = {
      {"an address gets its share, then is refused while others still get in",
       2,
       10,
       {{"a", true, {}}, {"a", true, {}}, {"a", false, {}}, {"b", true, {}}, {"a", false, {}}}},
      {"a slot freed by an ending handshake is given again",
       1,
       10,
       {{"a", true, {}}, {"a", false, {}}, {"", false, {}, 0}, {"a", true, {}}, {"a", false, {}}}},
      {"a full table closes its oldest entry for the newest, over and over",
       5,
       3,
       {{"a", true, {}}, {"b", true, {}}, {"c", true, {}}, {"d", true, 0}, {"e", true, 1}, {"a", true, 2}}},
      {"eviction frees the evicted address's share",
       1,
       2,
       {{"a", true, {}}, {"b", true, {}}, {"c", true, 0}, {"a", true, 1}}},
      {"refusal by address comes before eviction: a flooding address closes nobody",
       2,
       3,
       {{"real", true, {}},
        {"x", true, {}},
        {"x", true, {}},
        {"x", false, {}},
        {"x", false, {}},
        {"y", true, 0}}},
      {"an ended handshake is not evicted later",
       5,
       2,
       {{"a", true, {}}, {"b", true, {}}, {"", false, {}, 0}, {"c", true, {}}, {"d", true, 1}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    PendingHandshakes table(s.perAddress, s.overall);
    std::vector<uint64_t> admitted;
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const Step& step = s.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (step.end) {
        // Ids are found by admission order, so `end` counts only admitted steps; at() throws if a
        // scenario names one not yet admitted.
        table.remove(admitted.at(size_t(*step.end)));
        continue;
      }
      const PendingHandshakes::Admission a = table.admit(step.address);
      EXPECT_EQ(a.id.has_value(), step.admitted);
      if (step.evicts) {
        ASSERT_TRUE(a.evicted);
        EXPECT_EQ(*a.evicted, admitted.at(size_t(*step.evicts)));
        // The evicted id must be gone from the table, not only reported.
        EXPECT_FALSE(table.contains(*a.evicted));
      } else {
        EXPECT_FALSE(a.evicted);
      }
      // Only ids that were handed out are recorded, which keeps the indices in step with evicts
      // and end.
      if (a.id) admitted.push_back(*a.id);
      // This is checked after every step, so eviction must keep the table at or under overall,
      // never one over.
      EXPECT_LE(table.size(), size_t(s.overall));
    }
  }
}

TEST(PendingHandshakesTest, RemovingUnknownOrTwiceChangesNothing) {
  PendingHandshakes table(1, 4);
  // value() throws if this first admission is refused, failing the test early.
  const auto a = table.admit("a").id.value();
  table.remove(a);
  table.remove(a);
  table.remove(12345);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_TRUE(table.admit("a").id);
  // With a share of one, this refusal shows that two removals freed the address's slot only once.
  EXPECT_FALSE(table.admit("a").id) << "a double removal must not give the address a second slot";
}

}  // namespace

#pragma once
// Table runners shared by the codec tests: a decode table (expected value, or nullopt for a
// refused input) and a round-trip list.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tolvek::testing {

template <class T>
struct DecodeCase {
  const char* name;
  std::string json;
  std::optional<T> expected;  // nullopt: the decode must fail with an error text
};

template <class T, class Decode>
void expectDecodes(const std::vector<DecodeCase<T>>& cases, Decode decode) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode(c.json);
    if (!c.expected) {
      EXPECT_FALSE(decoded.ok());
      EXPECT_FALSE(decoded.error().empty());
    } else if (!decoded.ok()) {
      ADD_FAILURE() << "refused: " << decoded.error();
    } else {
      EXPECT_EQ(*decoded, *c.expected);
    }
  }
}

template <class T, class Encode, class Decode>
void expectRoundTrips(const std::vector<T>& values, Encode encode, Decode decode) {
  for (const T& value : values) {
    const std::string text = encode(value);
    auto decoded = decode(text);
    if (!decoded.ok()) {
      ADD_FAILURE() << text << ": " << decoded.error();
      continue;
    }
    EXPECT_EQ(*decoded, value) << text;
  }
}

}  // namespace tolvek::testing

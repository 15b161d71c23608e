/*
 * Checks Glob against whole labels. '*' spans any run of code points, '?' is exactly one code
 * point, and a bracket class may be negated with '!'. In a class, ']' first and '-' at either end
 * are literal, and a backslash makes the next character literal. Malformed patterns must be
 * refused with a message, and a pattern with many stars must not take exponential time.
 */
#include "url/glob.hpp"

#include <gtest/gtest.h>

namespace url {
namespace {

TEST(Glob, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // Matching is anchored at both ends, so "a*b*c" fails on "abxbxcx" because of the trailing x,
  // and the empty pattern matches only the empty label.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},  // case-sensitive
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"settings-*", "settings-", true},
      {"settings-*", "settings-network", true},
      {"settings-*", "setting", false},
      {"*-*-x", "a-b-c-x", true},
      {"a*b*c", "abxbxc", true},
      {"a*b*c", "abxbxcx", false},
      {"?", "\xC3\xA9", true},  // one code point, not one byte
      {"??", "\xC3\xA9", false},
      {"win-?", "win-10", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "cx", true},
      {"[!a-c]", "d", true},
      {"[!a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[\\!x]", "!", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"\\[a]", "[a]", true},
      {"a.b", "a.b", true},  // no other character is special
      {"a.b", "axb", false},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.label);
    const auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.matches);
  }
}

TEST(Glob, RefusesMalformedPatterns) {
  // In turn: unclosed classes, an empty class, a trailing backslash, a reversed range, and a range
  // whose end is an escape left unfinished.
  for (const char* pattern : {"[abc", "[", "[]", "[!", "a\\", "[z-a]", "[a-\\"}) {
    SCOPED_TRACE(pattern);
    const auto glob = Glob::compile(pattern);
    EXPECT_FALSE(glob);
    if (!glob) {
      // Only the phrase "glob pattern" is required in the error, not its exact wording.
      EXPECT_NE(glob.error().find("glob pattern"), std::string::npos);
    }
  }
}

TEST(Glob, LongRunsOfStarsStayFast) {
  // No time limit is asserted; since the label has no 'b', a backtracking matcher would try a vast
  // number of ways to split 20000 a's among eight stars, so the run would not finish in practice.
  const auto glob = Glob::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob->matches(std::string(20000, 'a')));
}

}  // namespace
}  // namespace url

#include "url/regexp.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace url {
namespace {

constexpr std::optional<std::string> kUnset = std::nullopt;

// Where ECMAScript (with the "v" flag) and PCRE2 read the same text differently, the ECMAScript
// reading wins.
TEST(Regexp, MatchesAsEcmaScriptDoes) {
  struct Case {
    const char* source;
    const char* subject;
    std::optional<Regexp::Captures> expected;  // none: no match
  };
  const Case cases[] = {
      // An iteration that matches the empty string is rejected once the minimum is reached.
      {"(a*)?b", "b", Regexp::Captures{kUnset}},
      {"(a*)*b", "b", Regexp::Captures{kUnset}},
      {"(a*)*b", "aab", Regexp::Captures{"aa"}},
      {"^(.*)(.*)?$", "foo", Regexp::Captures{"foo", kUnset}},
      {"(a)|b", "b", Regexp::Captures{kUnset}},
      // A back reference to a group that has not matched matches the empty string.
      {"\\1(a)", "a", Regexp::Captures{"a"}},
      {"(?<y>\\d{4})-(\\d\\d)\\k<y>", "2024-052024", Regexp::Captures{"2024", "05"}},
      // Character classes keep their ECMAScript meaning under PCRE2's Unicode mode.
      {".", "\n", std::nullopt},
      {".", "\xE2\x80\xA8", std::nullopt},  // U+2028
      {"[^]", "\n", Regexp::Captures{}},
      {"(?s:.)", "\n", Regexp::Captures{}},
      {"\\d", "\xD9\xA3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"\\w", "\xC3\xA9", std::nullopt},  // é
      {"\\s", "\xEF\xBB\xBF", Regexp::Captures{}},  // U+FEFF
      {"\\bfoo\\b", "a foo b", Regexp::Captures{}},
      {"\\bfoo\\b", "\xC3\xA9" "foo", Regexp::Captures{}},  // é is not a word character
      {"\\bfoo\\b", "afoo", std::nullopt},
      {"^a$", "a\n", std::nullopt},
      {"\\p{Lu}", "\xC3\x89", Regexp::Captures{}},  // É
      // Class set operations and strings of the "v" flag.
      {"^[\\p{L}--[a-z]]$", "a", std::nullopt},
      {"^[\\p{L}--[a-z]]$", "B", Regexp::Captures{}},
      {"^[[a-z]&&[aeiou]]$", "e", Regexp::Captures{}},
      {"^[[a-z]&&[aeiou]]$", "b", std::nullopt},
      {"^[\\q{abc|d}]$", "abc", Regexp::Captures{}},
      {"^[\\q{abc|d}x]$", "x", Regexp::Captures{}},
      {"(?<=\\$)(\\d+)", "$42", Regexp::Captures{"42"}},
      {"(?i:a)b", "Ab", Regexp::Captures{}},
      {"(?i:a)b", "AB", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " on " + c.subject);
    const auto regexp = Regexp::compile(c.source, RegexpCase::Sensitive);
    ASSERT_TRUE(regexp) << regexp.error();
    EXPECT_EQ(regexp->exec(c.subject), c.expected);
  }
}

TEST(Regexp, RefusesWhatEcmaScriptRefuses) {
  for (const char* source :
       {"\\m", "a{", "{", "}", "]", "a**", "a{2}{3}", "(", ")", "[a", "(?<n>a)(?<n>b)",
        "\\k<x>(?<y>a)", "(?<1a>x)", "x{2,1}", "[a-\\d]", "[(]", "[a&&&b]", "[a--b&&c]",
        "\\2(a)", "(?=a)*", "(?R)", "\\u{110000}", "[^\\q{ab}]", "(?ii:a)"}) {
    SCOPED_TRACE(source);
    const auto regexp = Regexp::compile(source, RegexpCase::Sensitive);
    EXPECT_FALSE(regexp);
    if (!regexp) {
      EXPECT_NE(regexp.error().find("invalid regular expression"), std::string::npos);
    }
  }
}

TEST(Regexp, IgnoresCaseByUnicodeSimpleCaseFolding) {
  struct Case {
    const char* source;
    const char* subject;
    bool matches;
  };
  const Case cases[] = {
      {"^s$", "\xC5\xBF", true},          // ſ folds to s
      {"^k$", "\xE2\x84\xAA", true},      // KELVIN SIGN folds to k
      {"^[a-z]+$", "ABC", true},
      {"^\\w$", "\xC5\xBF", true},        // with "u"/"v" and "i", \w takes in ſ and K
      {"^stra\xC3\x9F" "e$", "STRASSE", false},  // no full case folding
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " on " + c.subject);
    const auto regexp = Regexp::compile(c.source, RegexpCase::Insensitive);
    ASSERT_TRUE(regexp) << regexp.error();
    EXPECT_EQ(regexp->test(c.subject), c.matches);
  }
}

TEST(Regexp, GivesUpOnCatastrophicBacktrackingInsteadOfHanging) {
  const auto regexp = Regexp::compile("^(a+)+$", RegexpCase::Sensitive);
  ASSERT_TRUE(regexp);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(regexp->test(std::string(64, 'a') + "!"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace url

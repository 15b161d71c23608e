/*
 * Checks the UTF-8 helpers: utf8_lossy keeps valid text byte for byte and writes one replacement
 * per maximal invalid sequence, and is_valid_utf8 must agree with it. trim_unicode_space strips
 * Unicode white space only at the two ends.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSequenceAndKeepsTheRest) {
  struct Case {
    std::string input, expected;
  };
  // The bytes utf8_lossy writes in place of each invalid sequence.
  const std::string r = "\xEF\xBF\xBD";
  // A truncated but well-started prefix counts as one sequence, while bytes that can never begin
  // or continue a scalar value each count on their own; that is why the counts differ between
  // cases.
  const Case cases[] = {
      {"plain ascii\n", "plain ascii\n"},
      {"nul\0inside"s, "nul\0inside"s},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                               // cut short at the end
      {"\xE2\x82" "x", r + "x"},                 // a truncated sequence is one replacement
      {"\xED\xA0\x80", r + r + r},               // surrogates are not UTF-8
      {"\xC0\xAF", r + r},                       // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},       // beyond U+10FFFF
      {"\x80\x80", r + r},                       // stray continuation bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(support::utf8_lossy(c.input), c.expected);
    // An input counts as valid exactly when the lossy conversion leaves it unchanged, so one table
    // checks both functions.
    EXPECT_EQ(support::is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(TrimUnicodeSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  // Spaces and newlines between the words are kept.
  EXPECT_EQ(support::trim_unicode_space(" \t\r\n  a b\n c \n"), "a b\n c");
  EXPECT_EQ(support::trim_unicode_space("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic space, LS
  // Input made only of white space trims to the empty string.
  EXPECT_EQ(support::trim_unicode_space("\n\n"), "");
  // A multibyte character that is not white space is left whole.
  EXPECT_EQ(support::trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace

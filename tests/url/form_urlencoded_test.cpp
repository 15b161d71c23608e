/*
 * Checks form-urlencoded parsing against the web-platform-tests data, when that file is present,
 * and checks serialization against hand-written cases. It also confirms that parsing a serialized
 * list gives back the original pairs.
 */
#include "url/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include <iostream>

#include "url/conformance_data.hpp"

namespace url {
namespace {

TEST(FormUrlencodedConformance, PassesUrlencodedParserData) {
  // Skips the test instead of failing when the data file is missing or is not JSON.
  QUORVANE_LOAD_DATA_OR_SKIP(data, "urlencoded-parser-data.json");
  int total = 0;
  for (const auto& entry : data) {
    // Entries that are not objects are skipped and not counted.
    if (!entry.is_object()) continue;
    ++total;
    SCOPED_TRACE(entry.dump());
    std::vector<FormPair> expected;
    // Each output entry is a two-element array of name and value.
    for (const auto& pair : entry["output"]) expected.push_back({pair[0], pair[1]});
    EXPECT_EQ(parse_form_urlencoded(entry["input"].get<std::string>()), expected);
  }
  // Prints the count, so a run that passes with few or no cases is still visible.
  std::cout << "urlencoded-parser-data: " << total << " cases" << std::endl;
}

TEST(FormUrlencoded, SerializesWithTheFormEncodeSet) {
  struct Case {
    std::vector<FormPair> pairs;
    const char* serialized;
  };
  // A space becomes '+' while a literal '+' becomes %2B, which is what lets the parser tell the
  // two apart.
  const Case cases[] = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"a b", "c+d"}}, "a+b=c%2Bd"},
      {{{"k", "&=%#?/"}}, "k=%26%3D%25%23%3F%2F"},
      // Only ASCII alphanumerics and * - . _ stay as they are.
      {{{"*-._", "!'()~"}}, "*-._=%21%27%28%29%7E"},
      {{{"\xC3\xA9", "\xF0\x9F\x98\x80"}}, "%C3%A9=%F0%9F%98%80"},
      {{{"bad", "\xFF"}}, "bad=%EF%BF%BD"},  // invalid UTF-8 is written as U+FFFD
      {{{"a", "1"}, {"a", "2"}, {"b", ""}}, "a=1&a=2&b="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serialized);
    EXPECT_EQ(serialize_form_urlencoded(c.pairs), c.serialized);
  }
}

TEST(FormUrlencoded, ParsingUndoesSerializing) {
  const std::vector<FormPair> pairs = {
      {"name", "value"}, {"", ""},       {"sp ace", " lead and trail "}, {"plus+", "1+1=2"},
      {"%41", "100%"},   {"a&b", "c=d"}, {"\xE2\x80\xA0", "\xE4\xB8\xAD\xE6\x96\x87"},
  };
  // Each pair holds characters that would be misread after a round trip if left unescaped: '+',
  // '%', '&', '=', spaces and multibyte text.
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}

}  // namespace
}  // namespace url

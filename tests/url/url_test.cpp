/*
 * Checks the url parser and its setters against shared conformance JSON files, each loaded through
 * QUORVANE_LOAD_DATA_OR_SKIP, and against small hand-written tables of origins, query pairs and
 * error names. The data-driven tests read expectations by property name and map each name to an
 * accessor through getter. Most checks use non-fatal failures, so one bad case does not stop the
 * rest, and several tests print a pass count for the run.
 */
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <iostream>
#include <set>

#include "url/conformance_data.hpp"

namespace url {
namespace {

using nlohmann::json;

// Maps each of the eleven JSON property names to its Url accessor; an unknown name records a
// non-fatal failure and returns an empty string, so the caller's comparison also fails instead of
// crashing.
std::string getter(const Url& url, std::string_view name) {
  if (name == "href") return url.href();
  if (name == "origin") return url.origin();
  if (name == "protocol") return url.protocol();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  ADD_FAILURE() << "no getter " << name;
  return {};
}

TEST(UrlConformance, PassesUrlTestData) {
  QUORVANE_LOAD_DATA_OR_SKIP(data, "urltestdata.json");
  int passed = 0;
  int total = 0;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;  // comments
    ++total;
    const std::string input = entry["input"];
    // A null "base" selects the one-argument parse, otherwise the input is resolved against the
    // base string.
    const auto url = entry["base"].is_null() ? parse(input)
                                             : parse(input, entry["base"].get<std::string>());
    std::string why;
    // A missing "failure" key defaults to false, so the entry is expected to parse.
    if (entry.value("failure", false)) {
      if (url) why = "parsed as " + url->href();
    } else if (!url) {
      why = "failed: " + url.error();
    } else {
      for (const char* name : {"href", "origin", "protocol", "username", "password", "host",
                               "hostname", "port", "pathname", "search", "hash"}) {
        // Only properties present in the entry are compared, and the getter runs a second time to
        // build the message.
        if (entry.contains(name) && getter(*url, name) != entry[name]) {
          why += std::string(name) + " is \"" + getter(*url, name) + "\"; ";
        }
      }
    }
    if (why.empty()) {
      ++passed;
    } else {
      // ADD_FAILURE is non-fatal, so the loop goes on and the printed count covers every entry.
      ADD_FAILURE() << entry.dump() << "\n" << why;
    }
  }
  std::cout << "urltestdata: " << passed << " of " << total << std::endl;
  // Ensures an empty data file cannot pass by checking nothing.
  EXPECT_GT(total, 0);
}

TEST(UrlConformance, PassesSettersTests) {
  QUORVANE_LOAD_DATA_OR_SKIP(data, "setters_tests.json");
  int total = 0;
  // Each top-level key names a setter and holds an array of cases; the "comment" key is skipped.
  for (const auto& [setter, entries] : data.items()) {
    if (setter == "comment") continue;
    for (const json& entry : entries) {
      ++total;
      SCOPED_TRACE(setter + " " + entry.dump());
      auto url = Url::parse(entry["href"].get<std::string>());
      // A fatal assertion here ends the whole test, not just this case, if a starting href fails
      // to parse.
      ASSERT_TRUE(url);
      const std::string value = entry["new_value"];
      // The result of set_href is discarded; only the getters listed under "expected" decide the
      // case.
      if (setter == "href") {
        (void)url->set_href(value);
      } else if (setter == "protocol") {
        url->set_protocol(value);
      } else if (setter == "username") {
        url->set_username(value);
      } else if (setter == "password") {
        url->set_password(value);
      } else if (setter == "host") {
        url->set_host(value);
      } else if (setter == "hostname") {
        url->set_hostname(value);
      } else if (setter == "port") {
        url->set_port(value);
      } else if (setter == "pathname") {
        url->set_pathname(value);
      } else if (setter == "search") {
        url->set_search(value);
      } else if (setter == "hash") {
        url->set_hash(value);
      } else {
        ADD_FAILURE() << "unknown setter";
      }
      // Properties absent from "expected" are not checked after the setter runs.
      for (const auto& [name, expected] : entry["expected"].items()) {
        EXPECT_EQ(getter(*url, name), expected.get<std::string>()) << name;
      }
    }
  }
  std::cout << "setters_tests: " << total << " cases" << std::endl;
}

TEST(UrlConformance, PassesToAsciiTests) {
  QUORVANE_LOAD_DATA_OR_SKIP(data, "toascii.json");
  // Mappings that UTS #46 changed in Unicode 15.1; an ICU with older data gives the old result.
  const std::set<std::string> needs_unicode_15_1 = {
      "look\xE1\xA0\x8Eout.net", "look\xE2\x81\xABout.net", "\xD3\x80.com", "\xF0\xAF\xA1\xA8.com",
      "\xE2\x86\x83.com", "\xE1\xBA\x9E.com", "\xE1\xBA\x9E.foo.com"};
  UVersionInfo unicode{};
  u_getUnicodeVersion(unicode);
  // For example, Unicode 15.0 gives true and 15.1 or 16.0 gives false, so only pre-15.1 ICU data
  // skips the listed inputs.
  const bool old_unicode = unicode[0] < 15 || (unicode[0] == 15 && unicode[1] < 1);
  int passed = 0;
  int total = 0;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = entry["input"];
    // Skipped inputs are left out of total as well as passed.
    if (old_unicode && needs_unicode_15_1.count(input)) continue;
    ++total;
    SCOPED_TRACE(entry.dump());
    // A null output means the input must be refused as a host.
    const bool fails = entry["output"].is_null();
    // The input becomes the host of an https URL, so parse failure means the host was rejected.
    const auto url = parse("https://" + input + "/x");
    ASSERT_EQ(!url, fails);
    // The host setters keep the old host when the new one is refused.
    auto with_host = *parse("https://x/x");
    with_host.set_host(input);
    auto with_hostname = *parse("https://x/x");
    with_hostname.set_hostname(input);
    // On a refused host both setters leave "x" in place, so "x" is the expected hostname.
    const std::string expected = fails ? "x" : entry["output"].get<std::string>();
    EXPECT_EQ(with_host.hostname(), expected);
    EXPECT_EQ(with_hostname.hostname(), expected);
    // A case counts as passed only when the parse result and both setter results all agree with
    // the expectation; the EXPECTs above report each mismatch separately.
    if (bool(url) != fails && (fails || url->hostname() == expected) &&
        with_host.hostname() == expected && with_hostname.hostname() == expected) {
      ++passed;
    }
  }
  std::cout << "toascii: " << passed << " of " << total
            << (old_unicode ? " (cases needing Unicode 15.1 IDNA data skipped)" : "") << std::endl;
}

TEST(UrlConformance, PercentEncodesQueriesAsUtf8) {
  QUORVANE_LOAD_DATA_OR_SKIP(data, "percent-encoding.json");
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    SCOPED_TRACE(entry.dump());
    // Only the query part varies, and the expected text is the "utf-8" column of each entry.
    const auto url = parse("https://doesnotmatter.invalid/?" + entry["input"].get<std::string>());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->query(), entry["output"]["utf-8"].get<std::string>());
  }
}

TEST(Url, SerializesOrigins) {
  struct Case {
    const char* url;
    const char* origin;
  };
  const Case cases[] = {
      {"https://EXAMPLE.com:443/a?b#c", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"ws://example.com:80/", "ws://example.com"},
      {"wss://[::1]:444/", "wss://[::1]:444"},
      {"ftp://example.com:21/", "ftp://example.com"},
      {"https://b\xC3\xBC" "cher.de/", "https://xn--bcher-kva.de"},
      {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
      {"blob:blob:https://example.com/uuid", "null"},
      {"blob:file:///uuid", "null"},
      {"blob:not a url", "null"},
      {"file:///etc/hosts", "null"},
      {"data:text/plain,hi", "null"},
      {"quorvane://app/index.html", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(Url, ReadsAndWritesQueryPairs) {
  auto url = Url::parse("https://example.com/search?q=a+b&lang=%C3%A9&flag&=x#top");
  ASSERT_TRUE(url);
  // "+" decodes to a space, "%C3%A9" to its two raw bytes, "flag" with no "=" to an empty value
  // and "=x" to an empty name.
  const std::vector<FormPair> expected = {{"q", "a b"}, {"lang", "\xC3\xA9"}, {"flag", ""},
                                          {"", "x"}};
  EXPECT_EQ(url->query_pairs(), expected);

  auto pairs = url->query_pairs();
  pairs.push_back({"next", "/a?b=c&d"});
  url->set_query_pairs(pairs);
  // Writing back re-encodes the space as "+" and percent-encodes "/", "?", "=" and "&" in the new
  // value, and "flag" gains a trailing "=".
  EXPECT_EQ(url->href(),
            "https://example.com/search?q=a+b&lang=%C3%A9&flag=&=x&next=%2Fa%3Fb%3Dc%26d#top");
  EXPECT_EQ(url->query_pairs(), pairs);

  // No pairs: the query goes, "?" and all.
  url->set_query_pairs({});
  EXPECT_EQ(url->href(), "https://example.com/search#top");
  // An empty pair list removes the query entirely rather than leaving an empty string.
  EXPECT_FALSE(url->query().has_value());
  EXPECT_TRUE(url->query_pairs().empty());
}

TEST(Url, NamesWhyInputIsNotAUrl) {
  struct Case {
    const char* input;
    const char* base;
    const char* error;
  };
  const Case cases[] = {
      {"example.com/path", nullptr, "missing-scheme-non-relative-URL"},
      {"https://exa mple.com/", nullptr, "domain-invalid-code-point"},
      {"https://example.com:99999/", nullptr, "port-out-of-range"},
      {"http://[::1/", nullptr, "IPv6-unclosed"},
      {"https://1.2.3.256/", nullptr, "IPv4-out-of-range-part"},
      {"/path", "not a url", "invalid base URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Cases with a base go through the two-argument free parse; others use Url::parse.
    const auto url = c.base ? parse(c.input, std::string_view(c.base)) : Url::parse(c.input);
    ASSERT_FALSE(url);
    // The error is matched as a substring, so messages carrying extra detail still pass.
    EXPECT_NE(url.error().find(c.error), std::string::npos) << url.error();
  }
}

}  // namespace
}  // namespace url

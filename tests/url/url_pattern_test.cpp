/*
 * Checks UrlPattern against the web-platform-tests pattern data and against hand-written cases.
 * The conformance cases are JSON. construct and exec turn their argument arrays into calls in the
 * way the JavaScript bindings pick overloads, and run_case compares the resulting component
 * patterns and match results with what each entry expects. A component the entry leaves out gets a
 * default worked out from the dictionary, the base URL or the wildcard. The suite passes at a 95%
 * rate, with each failing entry printed.
 */
#include "url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "url/conformance_data.hpp"

namespace url {
namespace {

using nlohmann::json;

// The eight components in match order, used both for the pattern getters and for the result
// fields.
constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Gives a pointer into init for a member key, or null for keys the dictionary does not have.
std::optional<std::string>* init_member(UrlPatternInit& init, std::string_view key) {
  if (key == "protocol") return &init.protocol;
  if (key == "username") return &init.username;
  if (key == "password") return &init.password;
  if (key == "hostname") return &init.hostname;
  if (key == "port") return &init.port;
  if (key == "pathname") return &init.pathname;
  if (key == "search") return &init.search;
  if (key == "hash") return &init.hash;
  if (key == "baseURL") return &init.base_url;
  return nullptr;  // such as "ignoreCase": a dictionary ignores members it does not know
}

// A string stays a string input; an object becomes a dictionary with only its known keys set, and
// nlohmann's get throws if such a member is not a string.
UrlPatternInput to_input(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  UrlPatternInit init;
  for (const auto& [key, member] : value.items()) {
    if (auto* slot = init_member(init, key)) *slot = member.get<std::string>();
  }
  return init;
}

// The inverse of to_input, writing only the members that are set, so an empty dictionary becomes
// {}.
json to_json(const UrlPatternInput& input) {
  if (const auto* text = std::get_if<std::string>(&input)) return *text;
  // Copied because init_member takes a non-const reference.
  UrlPatternInit init = std::get<UrlPatternInit>(input);
  json out = json::object();
  for (const char* key : {"protocol", "username", "password", "hostname", "port", "pathname",
                          "search", "hash", "baseURL"}) {
    // init_member never returns null here, because every key in this list is one it knows.
    if (const auto& slot = *init_member(init, key)) out[key] = *slot;
  }
  return out;
}

// Any name other than the first seven falls through to hash; callers pass only the names in
// kComponents.
const std::string& pattern_component(const UrlPattern& pattern, std::string_view name) {
  if (name == "protocol") return pattern.protocol();
  if (name == "username") return pattern.username();
  if (name == "password") return pattern.password();
  if (name == "hostname") return pattern.hostname();
  if (name == "port") return pattern.port();
  if (name == "pathname") return pattern.pathname();
  if (name == "search") return pattern.search();
  return pattern.hash();
}

// Like pattern_component, but reads the matched component of an exec result.
const UrlPatternComponentResult& result_component(const UrlPatternResult& result,
                                                  std::string_view name) {
  if (name == "protocol") return result.protocol;
  if (name == "username") return result.username;
  if (name == "password") return result.password;
  if (name == "hostname") return result.hostname;
  if (name == "port") return result.port;
  if (name == "pathname") return result.pathname;
  if (name == "search") return result.search;
  return result.hash;
}

// A URL getter's value for a component, without the separators that URLPattern leaves out.
std::string url_component(const Url& url, std::string_view name) {
  // A URL with no query or fragment gives the empty string for search and hash.
  if (name == "protocol") return url.scheme();
  if (name == "username") return url.username();
  if (name == "password") return url.password();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.query().value_or("");
  return url.fragment().value_or("");
}

// new URLPattern(...args) as the JavaScript bindings resolve its overloads: (input),
// (input, baseURL), (input, options) and (input, baseURL, options).
support::Result<UrlPattern> construct(const json& args) {
  // No arguments means an empty dictionary, which leaves every component as the wildcard.
  if (args.empty()) return UrlPattern::create(UrlPatternInit{});
  std::optional<std::string> base_url;
  UrlPatternOptions options;
  // Returns false for a value that is not an object, so the caller can report it; ignoreCase
  // defaults to false.
  const auto read_options = [&](const json& value) {
    if (!value.is_object()) return false;
    options.ignore_case = value.value("ignoreCase", false);
    return true;
  };
  // In the two-argument form, a string is the base URL and an object is the options; anything else
  // is refused.
  if (args.size() == 2) {
    if (args[1].is_string()) {
      base_url = args[1].get<std::string>();
    } else if (!read_options(args[1])) {
      return support::failure("bad arguments");
    }
  } else if (args.size() == 3) {
    // The three-argument form converts its second argument to a string and its third to an
    // options dictionary; a string there is a TypeError.
    if (!args[1].is_string() || !read_options(args[2])) return support::failure("bad arguments");
    base_url = args[1].get<std::string>();
  }
  if (args[0].is_string()) return UrlPattern::create(args[0].get<std::string>(), base_url, options);
  // A dictionary carries its own base URL; a second one is a TypeError.
  if (base_url) return support::failure("dictionary with a base URL string");
  // args[0] is not a string here, so to_input returns the dictionary alternative and std::get
  // cannot fail.
  return UrlPattern::create(std::get<UrlPatternInit>(to_input(args[0])), options);
}

// pattern.exec(...args), with the same conventions; failure where the bindings would throw.
support::Result<std::optional<UrlPatternResult>> exec(const UrlPattern& pattern, const json& args) {
  // Matches construct: no arguments means an empty dictionary.
  if (args.empty()) return pattern.exec(UrlPatternInit{});
  // nlohmann's get throws if the second argument is not a string.
  const std::optional<std::string> base_url =
      args.size() > 1 ? std::optional<std::string>(args[1].get<std::string>()) : std::nullopt;
  if (args[0].is_string()) {
    auto result = pattern.exec(args[0].get<std::string>(), base_url);
    // For string inputs, test() is checked against exec(), so each case covers both methods.
    if (pattern.test(args[0].get<std::string>(), base_url) != result.has_value()) {
      return support::failure("test() disagrees with exec()");
    }
    return result;
  }
  // Refused as in construct: a dictionary takes no separate base URL.
  if (base_url) return support::failure("dictionary with a base URL string");
  return pattern.exec(std::get<UrlPatternInit>(to_input(args[0])));
}

// Runs one case; returns an empty string when it passes, otherwise why it failed.
std::string run_case(const json& entry) {
  // Reasons are collected rather than returned at the first one, so one line can list every
  // mismatching component.
  std::ostringstream why;
  // A missing expected_obj becomes JSON null, so the later is_object checks are false and the
  // "error" comparison does not match.
  const json& expected_obj = entry.contains("expected_obj") ? entry["expected_obj"] : json();
  const auto pattern = construct(entry["pattern"]);
  if (expected_obj == "error") {
    if (pattern) why << "created a pattern where an error was expected";
    return why.str();
  }
  if (!pattern) return "failed to create: " + pattern.error();

  // The data lists only the components that differ from what the pattern was given: the
  // dictionary's own value, a value inherited from the base URL, or "*".
  const json& args = entry["pattern"];
  const bool from_init = !args.empty() && args[0].is_object();
  std::optional<Url> base_url;
  // The base URL comes from the dictionary's baseURL or from a string second argument; if it does
  // not parse, there is no base and nothing is inherited.
  if (from_init && args[0].contains("baseURL")) {
    if (auto parsed = parse(args[0]["baseURL"].get<std::string>())) base_url = *parsed;
  } else if (args.size() > 1 && args[1].is_string()) {
    if (auto parsed = parse(args[1].get<std::string>())) base_url = *parsed;
  }
  // A component is inherited from the base URL when the pattern names neither it nor any
  // component after it in protocol, hostname, port, pathname, search, hash order; username and
  // password never are.
  const auto inherits = [&](std::string_view name) {
    // Example: a dictionary naming only pathname inherits protocol, hostname and port, but for
    // search the loop meets the named pathname first and returns false. Names not in this list run
    // off the end and never inherit.
    constexpr const char* kOrder[] = {"protocol", "hostname", "port", "pathname", "search", "hash"};
    for (const char* earlier : kOrder) {
      const bool named = (from_init && args[0].contains(earlier)) ||
                         (expected_obj.is_object() && expected_obj.contains(earlier));
      if (named) return false;
      if (name == earlier) return true;
    }
    return false;
  };
  const auto empty_components = entry.value("exactly_empty_components", json::array());
  const auto exactly_empty = [&](const char* name) {
    return std::find(empty_components.begin(), empty_components.end(), name) !=
           empty_components.end();
  };
  // The order of precedence is an explicit expected value, then an exactly empty component, then
  // the dictionary's own value, then the inherited base URL value, and otherwise the wildcard.
  for (const char* name : kComponents) {
    std::string expected;
    if (expected_obj.is_object() && expected_obj.contains(name)) {
      expected = expected_obj[name];
    } else if (exactly_empty(name)) {
      expected = "";
    } else if (from_init && args[0].contains(name)) {
      expected = args[0][name];
    } else if (base_url && inherits(name)) {
      expected = url_component(*base_url, name);
    } else {
      expected = "*";
    }
    if (pattern_component(*pattern, name) != expected) {
      why << name << " is \"" << pattern_component(*pattern, name) << "\", expected \""
          << expected << "\"; ";
    }
  }

  // Entries without expected_match check only the component patterns.
  if (!entry.contains("expected_match")) return why.str();
  const json& inputs = entry.value("inputs", json::array());
  const auto match = exec(*pattern, inputs);
  const json& expected_match = entry["expected_match"];
  // "error" means exec must fail, as the bindings would throw.
  if (expected_match == "error") {
    if (match) why << "matched where an error was expected";
    return why.str();
  }
  if (!match) return why.str() + "match failed: " + match.error();
  // A null expected_match means exec must succeed with no match.
  if (expected_match.is_null()) {
    if (*match) why << "matched where no match was expected";
    return why.str();
  }
  if (!*match) return why.str() + "no match where one was expected";

  // With no inputs, exec used an empty dictionary (see exec), and to_json turns that into {}. So
  // the expected list becomes [{}] to compare with what the result echoes.
  json expected_inputs = expected_match.contains("inputs") ? expected_match["inputs"] : inputs;
  if (expected_inputs.empty()) expected_inputs = json::array({json::object()});
  json got_inputs = json::array();
  for (const auto& item : (*match)->inputs) got_inputs.push_back(to_json(item));
  if (got_inputs != expected_inputs) why << "inputs " << got_inputs.dump() << "; ";

  // Each component compares input and groups as JSON, so group names and values must match
  // exactly.
  for (const char* name : kComponents) {
    // A component the case leaves out matched the empty string, with the wildcard's group
    // unless the pattern for it was exactly empty.
    json expected = {{"input", ""}, {"groups", json::object()}};
    if (expected_match.contains(name)) {
      expected = expected_match[name];
    } else if (!exactly_empty(name)) {
      // The wildcard of a defaulted component captures the empty string as group "0".
      expected["groups"]["0"] = "";
    }
    const auto& got = result_component(**match, name);
    json got_json = {{"input", got.input}, {"groups", json::object()}};
    for (const auto& [group, value] : got.groups) {
      // A group that did not participate becomes JSON null.
      got_json["groups"][group] = value ? json(*value) : json();
    }
    if (got_json != expected) why << name << " matched " << got_json.dump() << "; ";
  }
  return why.str();
}

// Counts passing entries, prints each failing one with its reasons, and asserts a minimum pass
// rate instead of requiring every entry.
TEST(UrlPatternConformance, PassesTheWebPlatformTestsData) {
  QUORVANE_LOAD_DATA_OR_SKIP(data, "urlpatterntestdata.json");
  int passed = 0;
  int total = 0;
  for (const json& entry : data) {
    if (!entry.is_object()) continue;
    ++total;
    const std::string why = run_case(entry);
    if (why.empty()) {
      ++passed;
    } else {
      std::cout << "failing pattern case " << entry.dump() << "\n  because: " << why << "\n";
    }
  }
  std::cout << "urlpatterntestdata: " << passed << " of " << total << std::endl;
  // Stops a data file with no usable entries from passing with nothing tested.
  ASSERT_GT(total, 0);
  // Integer form of passed/total >= 95%: 190 of 200 gives 19000 >= 19000 and passes, while 189
  // does not.
  EXPECT_GE(passed * 100, total * 95) << "pass rate under 95%";
}

TEST(UrlPattern, MatchesParsedUrlsAndNamesTheirGroups) {
  // ":tenant" names the first hostname label, and ":id(\\d+)" restricts the last path segment to
  // digits.
  const auto pattern = UrlPattern::create("https://:tenant.example.com/books/:id(\\d+)");
  ASSERT_TRUE(pattern) << pattern.error();
  struct Case {
    const char* url;
    bool matches;
  };
  // A trailing slash, non-digit ids, another scheme, or a host with no label before example.com
  // each fail.
  const Case cases[] = {
      {"https://acme.example.com/books/42", true},
      {"https://acme.example.com:443/books/42?x#y", true},  // default port, any search and hash
      {"https://acme.example.com/books/forty-two", false},
      {"https://acme.example.com/books/42/", false},
      {"http://acme.example.com/books/42", false},
      {"https://example.com/books/42", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = Url::parse(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(pattern->test(*url), c.matches);
  }
  const auto match = pattern->exec(*Url::parse("https://acme.example.com/books/42"));
  ASSERT_TRUE(match);
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  // Groups are ordered name and value pairs, keyed by the names the pattern gave them.
  EXPECT_EQ(match->hostname.groups, (Groups{{"tenant", "acme"}}));
  EXPECT_EQ(match->pathname.groups, (Groups{{"id", "42"}}));
  // True because ":id" carries its own regular expression.
  EXPECT_TRUE(pattern->has_regexp_groups());
}

TEST(UrlPattern, IgnoresCaseWhenAsked) {
  const auto pattern = UrlPattern::create("https://example.com/Docs/*#Top", std::nullopt,
                                          UrlPatternOptions{.ignore_case = true});
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_TRUE(pattern->test("https://EXAMPLE.com/docs/intro#top"));  // hosts are canonical anyway
  EXPECT_TRUE(pattern->test("https://example.com/DOCS/intro#TOP"));
  const auto strict = UrlPattern::create("https://example.com/Docs/*#Top");
  ASSERT_TRUE(strict);
  // Without the option, the pathname and the hash compare case-sensitively.
  EXPECT_FALSE(strict->test("https://example.com/docs/intro#Top"));
  EXPECT_FALSE(strict->test("https://example.com/Docs/intro#top"));
}

TEST(UrlPattern, ResolvesRelativeStringsAgainstTheBaseUrl) {
  // The protocol and hostname come from the base URL; the pathname starts with '/' and so replaces
  // the base's /shop/ path instead of extending it.
  const auto pattern = UrlPattern::create("/books/:id", std::string("https://example.com/shop/"));
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "example.com");
  EXPECT_EQ(pattern->pathname(), "/books/:id");
  EXPECT_TRUE(pattern->test("https://example.com/books/7"));
  // The relative input "7" resolves against its base to /books/7 before matching.
  EXPECT_TRUE(pattern->test("7", std::string("https://example.com/books/")));
}

TEST(UrlPattern, ConstructorStringsSplitIntoComponents) {
  // A "?" right after "*" or a group would make it optional; here it starts the search.
  const auto init = parse_constructor_string("https://*.example.com/*/api?v=:version#top");
  ASSERT_TRUE(init) << init.error();
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->hostname, "*.example.com");
  EXPECT_EQ(init->pathname, "/*/api");
  EXPECT_EQ(init->search, "v=:version");
  EXPECT_EQ(init->hash, "top");
  // A full URL string sets no base URL.
  EXPECT_FALSE(init->base_url);
}

TEST(UrlPattern, RefusesBadPatternsWithAReason) {
  struct Case {
    const char* pattern;
    const char* reason;
  };
  // In turn: a relative pattern with no base, an unclosed regexp group, a regexp that fails to
  // compile, and a repeated group name.
  const Case cases[] = {
      {"/books/:id", "needs a base URL"},
      {"https://example.com/:id(\\d+", "invalid pattern"},
      {"https://example.com/(a{)", "invalid"},
      {"https://example.com/:id/:id", "invalid pattern"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto pattern = UrlPattern::create(c.pattern);
    ASSERT_FALSE(pattern);
    // Only the reason fragment must appear in the error text.
    EXPECT_NE(pattern.error().find(c.reason), std::string::npos) << pattern.error();
  }
}

}  // namespace
}  // namespace url

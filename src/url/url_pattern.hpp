#pragma once
// URL patterns of the URL Pattern standard: patterns for each URL component, built from a
// constructor string such as "https://*.example.com/books/:id" or from one pattern per
// component, and matched against URLs. Any thread: a UrlPattern is immutable once created and
// can be shared; matching allocates only its own state.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "url/regexp.hpp"
#include "url/url.hpp"

namespace url {

/// The URLPatternInit dictionary: one pattern string (when creating) or one component value
/// (when matching) per URL component, each possibly absent, and an optional base URL.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
  bool operator==(const UrlPatternInit&) const = default;
};

/// A value matched against a pattern, as the caller gave it: a URL string or a dictionary.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

/// The URLPatternOptions dictionary.
struct UrlPatternOptions {
  /// ignoreCase: the pathname, search and hash match without regard to case.
  bool ignore_case = false;
};

/// One component of a match: the component's value and its groups in pattern order, each with
/// the text it matched, or null when it took no part in the match.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

/// The result of a successful match: the inputs as given (the URL and then the base URL string
/// when one was given), and each component's result.
struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

/// The constructor string parser: splits a constructor string such as
/// "https://*.example.com/books/:id" into one pattern string per component it names, without
/// compiling them, so that a caller can adjust components before UrlPattern::create. Fails for
/// strings the tokenizer refuses.
support::Result<UrlPatternInit> parse_constructor_string(std::string_view input);

/// A compiled URL pattern.
class UrlPattern {
 public:
  /// Creates a pattern from a constructor string such as "https://*.example.com/books/:id",
  /// which must name a protocol unless `base_url` is given (relative strings such as
  /// "/books/:id" are resolved against it). Fails, naming the problem, for malformed patterns,
  /// regular expressions that do not compile, and components that cannot be canonicalized.
  static support::Result<UrlPattern> create(std::string_view constructor_string,
                                            const std::optional<std::string>& base_url = {},
                                            UrlPatternOptions options = {});
  /// Creates a pattern from one pattern per component; absent components match anything unless
  /// `init.base_url` supplies them. Fails as the string form does.
  static support::Result<UrlPattern> create(const UrlPatternInit& init,
                                            UrlPatternOptions options = {});

  /// The match of `url` (parsed against `base_url` when given), or none when it does not match
  /// or is not a URL.
  std::optional<UrlPatternResult> exec(std::string_view url,
                                       const std::optional<std::string>& base_url = {}) const;
  /// The match of the component values in `init` (completed from `init.base_url`), or none when
  /// they do not match or cannot be canonicalized.
  std::optional<UrlPatternResult> exec(const UrlPatternInit& init) const;
  /// The match of a parsed URL, or none.
  std::optional<UrlPatternResult> exec(const Url& url) const;

  /// True when exec would return a match.
  bool test(std::string_view url, const std::optional<std::string>& base_url = {}) const;
  bool test(const UrlPatternInit& init) const;
  bool test(const Url& url) const;

  /// The normalized pattern string of each component.
  const std::string& protocol() const { return m_protocol.pattern_string; }
  const std::string& username() const { return m_username.pattern_string; }
  const std::string& password() const { return m_password.pattern_string; }
  const std::string& hostname() const { return m_hostname.pattern_string; }
  const std::string& port() const { return m_port.pattern_string; }
  const std::string& pathname() const { return m_pathname.pattern_string; }
  const std::string& search() const { return m_search.pattern_string; }
  const std::string& hash() const { return m_hash.pattern_string; }

  /// True when a component uses a custom regular expression, such as "(\\d+)".
  bool has_regexp_groups() const;

  /// A compiled component: its pattern string, regular expression and group names.
  struct Component {
    std::string pattern_string;
    Regexp regular_expression;
    std::vector<std::string> group_names;
    bool has_regexp_groups = false;
  };

 private:
  UrlPattern(Component protocol, Component username, Component password, Component hostname,
             Component port, Component pathname, Component search, Component hash)
      : m_protocol(std::move(protocol)), m_username(std::move(username)),
        m_password(std::move(password)), m_hostname(std::move(hostname)), m_port(std::move(port)),
        m_pathname(std::move(pathname)), m_search(std::move(search)), m_hash(std::move(hash)) {}

  static support::Result<UrlPattern> create_from_init(const UrlPatternInit& init,
                                                      UrlPatternOptions options);
  struct Values;
  std::optional<UrlPatternResult> match_values(const Values& values,
                                               std::vector<UrlPatternInput> inputs) const;

  Component m_protocol, m_username, m_password, m_hostname, m_port, m_pathname, m_search, m_hash;
};

}  // namespace url

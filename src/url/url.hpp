#pragma once
// URL records as the URL standard defines them: the basic URL parser (with its state overrides),
// the URL serializer, the origin, and the getters and setters of the URL class. Any thread: a Url
// is a plain value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"
#include "url/form_urlencoded.hpp"
#include "url/host.hpp"

namespace url {

/// A URL's path: an opaque path (one string, for URLs such as "mailto:a@b") or a list of path
/// segments.
using UrlPath = std::variant<std::string, std::vector<std::string>>;

/// The states at which the basic URL parser can be started on an existing URL (its "state
/// override"), as the URL setters and URL pattern canonicalization use it.
enum class StateOverride {
  SchemeStart,
  Host,
  Hostname,
  Port,
  PathStart,
  OpaquePath,
  Query,
  Fragment,
};

/// A URL record: scheme, username, password, host, port, path, query and fragment. Made only by
/// the parser, so every Url is one the parser can produce; the setters keep it that way.
class Url {
 public:
  /// The basic URL parser (see url::parse below): `input` parsed against `base`, or a failure
  /// naming the validation error that stopped parsing.
  static support::Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // --- The record.
  const std::string& scheme() const { return m_scheme; }
  const std::string& username() const { return m_username; }
  const std::string& password() const { return m_password; }
  /// Null for URLs without a host (such as "mailto:a@b" or "sc:/x").
  const std::optional<Host>& host_record() const { return m_host; }
  /// Null when the URL has no port or has its scheme's default port.
  std::optional<std::uint16_t> port_number() const { return m_port; }
  const UrlPath& path() const { return m_path; }
  const std::optional<std::string>& query() const { return m_query; }
  const std::optional<std::string>& fragment() const { return m_fragment; }

  /// The scheme is one of ftp, file, http, https, ws and wss.
  bool is_special() const;
  bool has_opaque_path() const { return std::holds_alternative<std::string>(m_path); }
  bool includes_credentials() const { return !m_username.empty() || !m_password.empty(); }
  /// The host is null or empty, or the scheme is "file".
  bool cannot_have_username_password_port() const;

  // --- The URL class's getters.
  /// The URL serializer's output.
  std::string href() const;
  /// The URL serializer's output without the fragment.
  std::string href_without_fragment() const;
  /// The serialization of the URL's origin: "scheme://host[:port]" for http, https, ws, wss and
  /// ftp (and blob URLs wrapping http, https), "null" for every opaque origin.
  std::string origin() const;
  /// The scheme followed by ":".
  std::string protocol() const;
  /// The serialized host and ":port" when there is a port; empty without a host.
  std::string host() const;
  /// The serialized host; empty without a host.
  std::string hostname() const;
  /// The port in decimal, or empty.
  std::string port() const;
  /// The URL path serializer's output.
  std::string pathname() const;
  /// "?" and the query, or empty when the query is null or empty.
  std::string search() const;
  /// "#" and the fragment, or empty when the fragment is null or empty.
  std::string hash() const;

  // --- The URL class's setters: each follows the standard, so values it cannot use are ignored
  // and leave the URL as it was (or partly updated, where the standard updates it step by step).
  /// Replaces the whole URL with `value` parsed without a base; fails and changes nothing when
  /// `value` is not a URL.
  support::Result<void> set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  // --- The query as form-urlencoded pairs, as URLSearchParams sees it.
  /// The query parsed as application/x-www-form-urlencoded; empty when there is no query.
  std::vector<FormPair> query_pairs() const;
  /// Replaces the query with `pairs` serialized as application/x-www-form-urlencoded; no pairs
  /// remove the query (and its "?").
  void set_query_pairs(const std::vector<FormPair>& pairs);

  // --- Direct writes to the record, for algorithms layered on the parser that prepare a URL
  // before running it with a state override (URL pattern canonicalization does). They check
  // nothing; the caller keeps the record meaningful.
  void replace_scheme(std::string scheme) { m_scheme = std::move(scheme); }
  void replace_path(UrlPath path) { m_path = std::move(path); }
  void replace_query(std::optional<std::string> query) { m_query = std::move(query); }
  void replace_fragment(std::optional<std::string> fragment) { m_fragment = std::move(fragment); }

  bool operator==(const Url&) const = default;

 private:
  friend class UrlParser;
  Url() = default;

  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::optional<Host> m_host;
  std::optional<std::uint16_t> m_port;
  UrlPath m_path = std::vector<std::string>{};
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
};

/// The basic URL parser: parses `input` against `base` (none when null). `input` is UTF-8; an
/// invalid sequence is read as U+FFFD, as a scalar value string would hold it. Never throws,
/// whatever the input. A failure reads "invalid URL: " and the name of the validation error that
/// stopped parsing, such as "invalid URL: missing-scheme-non-relative-URL".
support::Result<Url> parse(std::string_view input, const Url* base = nullptr);

/// The API URL parser: parses `base` first, then `input` against it; fails when either fails.
support::Result<Url> parse(std::string_view input, std::string_view base);

/// The basic URL parser given `url` and a state override: parses `input` into the existing `url`
/// starting at `state`. Succeeds when the parser returns without failure (which can mean it
/// changed nothing); on failure `url` may be partly updated, as the standard leaves it.
support::Result<void> parse_into(Url& url, std::string_view input, StateOverride state);

/// The default port of a special scheme (21, 80, 443, 80, 443), none for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

/// True for the special schemes: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);

}  // namespace url

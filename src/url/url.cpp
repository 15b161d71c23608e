#include "url/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "support/text.hpp"
#include "url/percent_encoding.hpp"

namespace url {
namespace {

constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// URL Standard, "windows-drive-letter"
// Two code points, of which the first is an ASCII alpha and the second is either U+003A (:) or
// U+007C (|).
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// A normalized Windows drive letter is a Windows drive letter of which the second code point is
// U+003A (:).
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// URL Standard, "start-with-a-windows-drive-letter"
bool starts_with_windows_drive_letter(std::string_view s) {
  // Its length is greater than or equal to 2; its first two code points are a Windows drive
  // letter; its length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or
  // U+0023 (#).
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// URL Standard, "single-dot-path-segment"
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

// URL Standard, "double-dot-path-segment"
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// URL Standard, "c0-control-or-space"
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The basic URL parser's state machine; a friend of Url so that it can fill in the record.
// URL Standard, "concept-basic-url-parser"
class UrlParser {
 public:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // Parses into a new URL.
  static support::Result<Url> parse_new(std::string_view input, const Url* base) {
    Url url;
    if (auto done = UrlParser(url, base, std::nullopt).run(input); !done) {
      return support::failure(done.error());
    }
    return url;
  }

  // Parses into `url` starting at `state` (the state override).
  static support::Result<void> parse_existing(Url& url, std::string_view input, State state) {
    return UrlParser(url, nullptr, state).run(input);
  }

  static State state_for(StateOverride state) {
    switch (state) {
      case StateOverride::SchemeStart: return State::SchemeStart;
      case StateOverride::Host: return State::Host;
      case StateOverride::Hostname: return State::Hostname;
      case StateOverride::Port: return State::Port;
      case StateOverride::PathStart: return State::PathStart;
      case StateOverride::OpaquePath: return State::OpaquePath;
      case StateOverride::Query: return State::Query;
      case StateOverride::Fragment: return State::Fragment;
    }
    return State::SchemeStart;
  }

  static std::vector<std::string>& segments(Url& url) {
    // A state override can start the path states on a URL whose path is opaque; the list the
    // path states work on then starts empty.
    if (!std::holds_alternative<std::vector<std::string>>(url.m_path)) {
      url.m_path = std::vector<std::string>{};
    }
    return std::get<std::vector<std::string>>(url.m_path);
  }

  static std::string& opaque_path(Url& url) {
    if (!std::holds_alternative<std::string>(url.m_path)) url.m_path = std::string();
    return std::get<std::string>(url.m_path);
  }

  // URL Standard, "shorten-a-urls-path"
  static void shorten(Url& url) {
    // 2. Let path be url's path.
    auto& path = segments(url);
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
    //    letter, then return.
    if (url.m_scheme == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    // 4. Remove path's last item, if any.
    if (!path.empty()) path.pop_back();
  }

 private:
  using Failure = support::Result<void>;

  UrlParser(Url& url, const Url* base, std::optional<State> state_override)
      : m_url(url), m_base(base), m_state_override(state_override) {}

  // The code point at the pointer, as a byte: the input is valid UTF-8, and every decision the
  // parser makes is on ASCII code points, while longer code points are only copied or
  // percent-encoded, which for UTF-8 works byte by byte.
  int c() const {
    return m_pointer >= 0 && m_pointer < std::ptrdiff_t(m_input.size())
               ? static_cast<unsigned char>(m_input[size_t(m_pointer)])
               : kEof;
  }
  // The code points after the pointer ("remaining").
  std::string_view remaining() const {
    const size_t next = size_t(m_pointer + 1);
    return next < m_input.size() ? m_input.substr(next) : std::string_view();
  }
  bool remaining_starts_with(char ch) const {
    const auto rest = remaining();
    return !rest.empty() && rest.front() == ch;
  }
  // The substring from the pointer to the end of the input.
  std::string_view from_pointer() const {
    return m_pointer >= 0 && size_t(m_pointer) < m_input.size() ? m_input.substr(size_t(m_pointer))
                                                                : std::string_view();
  }
  bool special() const { return is_special_scheme(m_url.m_scheme); }

  static Failure fail(const char* validation_error) { return support::failure(validation_error); }

  Failure run(std::string_view raw_input);
  // One run of the state machine; Continue keeps it going, anything else ends the parser.
  enum class Step { Continue, Return };
  Step step(Failure& outcome);

  Url& m_url;
  const Url* m_base;
  std::optional<State> m_state_override;
  std::string_view m_input;
  std::string m_owned_input;
  std::ptrdiff_t m_pointer = 0;
  State m_state = State::SchemeStart;
  std::string m_buffer;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
};

UrlParser::Failure UrlParser::run(std::string_view raw_input) {
  // The input is a scalar value string: read invalid UTF-8 as U+FFFD first.
  std::string_view input = raw_input;
  if (!support::is_valid_utf8(input)) {
    m_owned_input = support::utf8_lossy(input);
    input = m_owned_input;
  }
  // 1. If url is not given: ... remove any leading and trailing C0 control or space from input.
  if (!m_state_override) {
    while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  }
  // 3. Remove all ASCII tab or newline from input.
  if (std::any_of(input.begin(), input.end(), is_ascii_tab_or_newline)) {
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char ch : input) {
      if (!is_ascii_tab_or_newline(ch)) cleaned.push_back(ch);
    }
    m_owned_input = std::move(cleaned);
    input = m_owned_input;
  }
  m_input = input;
  // 4. Let state be state override if given, or scheme start state otherwise.
  m_state = m_state_override.value_or(State::SchemeStart);
  // 8. Let pointer be a pointer for input.
  m_pointer = 0;
  // 9. Keep running the following state machine by switching on state. If after a run pointer
  //    points to the EOF code point, go to the next step. Otherwise, increase pointer by 1 and
  //    continue with the state machine.
  Failure outcome;
  while (true) {
    if (step(outcome) == Step::Return) return outcome;
    if (m_pointer >= std::ptrdiff_t(m_input.size())) break;
    ++m_pointer;
  }
  // 10. Return url.
  return {};
}

UrlParser::Step UrlParser::step(Failure& outcome) {
  Url& url = m_url;
  const int c = this->c();
  const auto finish = [&](Failure result) {
    outcome = std::move(result);
    return Step::Return;
  };
  switch (m_state) {
    case State::SchemeStart:
      if (is_ascii_alpha(c)) {
        // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
        //    state.
        m_buffer.push_back(ascii_lower(c));
        m_state = State::Scheme;
      } else if (!m_state_override) {
        // 2. Otherwise, if state override is not given, set state to no scheme state and
        //    decrease pointer by 1.
        m_state = State::NoScheme;
        --m_pointer;
      } else {
        // 3. Otherwise, return failure.
        return finish(fail("invalid-scheme"));
      }
      break;

    case State::Scheme:
      if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
        //    lowercased, to buffer.
        m_buffer.push_back(ascii_lower(c));
      } else if (c == ':') {
        // 2. Otherwise, if c is U+003A (:), then:
        if (m_state_override) {
          // 1. If state override is given, then:
          const bool url_special = special();
          const bool buffer_special = is_special_scheme(m_buffer);
          // 1. If url's scheme is a special scheme and buffer is not a special scheme, then
          //    return.
          if (url_special && !buffer_special) return finish({});
          // 2. If url's scheme is not a special scheme and buffer is a special scheme, then
          //    return.
          if (!url_special && buffer_special) return finish({});
          // 3. If url includes credentials or has a non-null port, and buffer is "file", then
          //    return.
          if ((url.includes_credentials() || url.m_port) && m_buffer == "file") {
            return finish({});
          }
          // 4. If url's scheme is "file" and its host is an empty host, then return.
          if (url.m_scheme == "file" && url.m_host && url.m_host->serialized.empty()) {
            return finish({});
          }
        }
        // 2. Set url's scheme to buffer.
        url.m_scheme = m_buffer;
        // 3. If state override is given, then: if url's port is url's scheme's default port,
        //    then set url's port to null; return.
        if (m_state_override) {
          if (url.m_port && url.m_port == default_port(url.m_scheme)) url.m_port.reset();
          return finish({});
        }
        // 4. Set buffer to the empty string.
        m_buffer.clear();
        if (url.m_scheme == "file") {
          // 5. If url's scheme is "file", then: set state to file state.
          m_state = State::File;
        } else if (special() && m_base && m_base->m_scheme == url.m_scheme) {
          // 6. Otherwise, if url is special, base is non-null, and base's scheme is url's
          //    scheme: set state to special relative or authority state.
          m_state = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          // 7. Otherwise, if url is special, set state to special authority slashes state.
          m_state = State::SpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          // 8. Otherwise, if remaining starts with an U+002F (/), set state to path or authority
          //    state and increase pointer by 1.
          m_state = State::PathOrAuthority;
          ++m_pointer;
        } else {
          // 9. Otherwise, set url's path to the empty string and set state to opaque path state.
          url.m_path = std::string();
          m_state = State::OpaquePath;
        }
      } else if (!m_state_override) {
        // 3. Otherwise, if state override is not given, set buffer to the empty string, state to
        //    no scheme state, and start over (from the first code point in input).
        m_buffer.clear();
        m_state = State::NoScheme;
        m_pointer = -1;
      } else {
        // 4. Otherwise, return failure.
        return finish(fail("invalid-scheme"));
      }
      break;

    case State::NoScheme:
      if (!m_base || (m_base->has_opaque_path() && c != '#')) {
        // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
        //    missing-scheme-non-relative-URL validation error, return failure.
        return finish(fail("missing-scheme-non-relative-URL"));
      } else if (m_base->has_opaque_path() && c == '#') {
        // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to
        //    base's scheme, url's path to base's path, url's query to base's query, url's
        //    fragment to the empty string, and set state to fragment state.
        url.m_scheme = m_base->m_scheme;
        url.m_path = m_base->m_path;
        url.m_query = m_base->m_query;
        url.m_fragment = std::string();
        m_state = State::Fragment;
      } else if (m_base->m_scheme != "file") {
        // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
        //    pointer by 1.
        m_state = State::Relative;
        --m_pointer;
      } else {
        // 4. Otherwise, set state to file state and decrease pointer by 1.
        m_state = State::File;
        --m_pointer;
      }
      break;

    case State::SpecialRelativeOrAuthority:
      if (c == '/' && remaining_starts_with('/')) {
        // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
        //    authority ignore slashes state and increase pointer by 1.
        m_state = State::SpecialAuthorityIgnoreSlashes;
        ++m_pointer;
      } else {
        // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
        //    relative state and decrease pointer by 1.
        m_state = State::Relative;
        --m_pointer;
      }
      break;

    case State::PathOrAuthority:
      if (c == '/') {
        // 1. If c is U+002F (/), then set state to authority state.
        m_state = State::Authority;
      } else {
        // 2. Otherwise, set state to path state, and decrease pointer by 1.
        m_state = State::Path;
        --m_pointer;
      }
      break;

    case State::Relative:
      // 2. Set url's scheme to base's scheme.
      url.m_scheme = m_base->m_scheme;
      if (c == '/') {
        // 3. If c is U+002F (/), then set state to relative slash state.
        m_state = State::RelativeSlash;
      } else if (special() && c == '\\') {
        // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus
        //    validation error, set state to relative slash state.
        m_state = State::RelativeSlash;
      } else {
        // 5. Otherwise:
        // 1. Set url's username to base's username, url's password to base's password, url's
        //    host to base's host, url's port to base's port, url's path to a clone of base's
        //    path, and url's query to base's query.
        url.m_username = m_base->m_username;
        url.m_password = m_base->m_password;
        url.m_host = m_base->m_host;
        url.m_port = m_base->m_port;
        url.m_path = m_base->m_path;
        url.m_query = m_base->m_query;
        if (c == '?') {
          // 2. If c is U+003F (?), then set url's query to the empty string, and state to query
          //    state.
          url.m_query = std::string();
          m_state = State::Query;
        } else if (c == '#') {
          // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state
          //    to fragment state.
          url.m_fragment = std::string();
          m_state = State::Fragment;
        } else if (c != kEof) {
          // 4. Otherwise, if c is not the EOF code point: set url's query to null; shorten url's
          //    path; set state to path state and decrease pointer by 1.
          url.m_query.reset();
          shorten(url);
          m_state = State::Path;
          --m_pointer;
        }
      }
      break;

    case State::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        // 1. If url is special and c is U+002F (/) or U+005C (\), then: set state to special
        //    authority ignore slashes state.
        m_state = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        // 2. Otherwise, if c is U+002F (/), then set state to authority state.
        m_state = State::Authority;
      } else {
        // 3. Otherwise, set url's username to base's username, url's password to base's
        //    password, url's host to base's host, url's port to base's port, state to path
        //    state, and then, decrease pointer by 1.
        url.m_username = m_base->m_username;
        url.m_password = m_base->m_password;
        url.m_host = m_base->m_host;
        url.m_port = m_base->m_port;
        m_state = State::Path;
        --m_pointer;
      }
      break;

    case State::SpecialAuthoritySlashes:
      if (c == '/' && remaining_starts_with('/')) {
        // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
        //    authority ignore slashes state and increase pointer by 1.
        m_state = State::SpecialAuthorityIgnoreSlashes;
        ++m_pointer;
      } else {
        // 2. Otherwise, special-scheme-missing-following-solidus validation error, set state to
        //    special authority ignore slashes state and decrease pointer by 1.
        m_state = State::SpecialAuthorityIgnoreSlashes;
        --m_pointer;
      }
      break;

    case State::SpecialAuthorityIgnoreSlashes:
      // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
      //    decrease pointer by 1.
      // 2. Otherwise, special-scheme-missing-following-solidus validation error.
      if (c != '/' && c != '\\') {
        m_state = State::Authority;
        --m_pointer;
      }
      break;

    case State::Authority:
      if (c == '@') {
        // 1. If c is U+0040 (@), then:
        // 2. If atSignSeen is true, then prepend "%40" to buffer.
        if (m_at_sign_seen) m_buffer.insert(0, "%40");
        // 3. Set atSignSeen to true.
        m_at_sign_seen = true;
        // 4. For each codePoint in buffer:
        for (const char code_point : m_buffer) {
          // 1. If codePoint is U+003A (:) and passwordTokenSeen is false, then set
          //    passwordTokenSeen to true and continue.
          if (code_point == ':' && !m_password_token_seen) {
            m_password_token_seen = true;
            continue;
          }
          // 2. Let encodedCodePoints be the result of running UTF-8 percent-encode codePoint
          //    using the userinfo percent-encode set.
          // 3. If passwordTokenSeen is true, then append encodedCodePoints to url's password.
          // 4. Otherwise, append encodedCodePoints to url's username.
          append_percent_encoded(m_password_token_seen ? url.m_password : url.m_username,
                                 std::string_view(&code_point, 1), EncodeSet::Userinfo);
        }
        // 5. Set buffer to the empty string.
        m_buffer.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
        //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then:
        // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
        //    error, return failure.
        if (m_at_sign_seen && m_buffer.empty()) return finish(fail("host-missing"));
        // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty string,
        //    and set state to host state. (The buffer holds the bytes it was read from.)
        m_pointer -= std::ptrdiff_t(m_buffer.size()) + 1;
        m_buffer.clear();
        m_state = State::Host;
      } else {
        // 3. Otherwise, append c to buffer.
        m_buffer.push_back(char(c));
      }
      break;

    case State::Host:
    case State::Hostname:
      if (m_state_override && url.m_scheme == "file") {
        // 1. If state override is given and url's scheme is "file", then decrease pointer by 1
        //    and set state to file host state.
        --m_pointer;
        m_state = State::FileHost;
      } else if (c == ':' && !m_inside_brackets) {
        // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
        // 1. If buffer is the empty string, host-missing validation error, return failure.
        if (m_buffer.empty()) return finish(fail("host-missing"));
        // 2. If state override is given and state override is hostname state, then return
        //    failure.
        if (m_state_override == State::Hostname) return finish(fail("host-invalid"));
        // 3. Let host be the result of host parsing buffer with url is not special.
        auto host = parse_host(m_buffer, special() ? HostSyntax::Special : HostSyntax::Opaque);
        // 4. If host is failure, then return failure.
        if (!host) return finish(support::failure(host.error()));
        // 5. Set url's host to host, buffer to the empty string, and state to port state.
        url.m_host = std::move(*host);
        m_buffer.clear();
        m_state = State::Port;
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
        // 3. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
        //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then decrease
        //    pointer by 1, and:
        --m_pointer;
        if (special() && m_buffer.empty()) {
          // 1. If url is special and buffer is the empty string, host-missing validation error,
          //    return failure.
          return finish(fail("host-missing"));
        } else if (m_state_override && m_buffer.empty() &&
                   (url.includes_credentials() || url.m_port)) {
          // 2. Otherwise, if state override is given, buffer is the empty string, and either url
          //    includes credentials or url's port is non-null, then return failure.
          return finish(fail("host-missing"));
        }
        // 3. Let host be the result of host parsing buffer with url is not special.
        auto host = parse_host(m_buffer, special() ? HostSyntax::Special : HostSyntax::Opaque);
        // 4. If host is failure, then return failure.
        if (!host) return finish(support::failure(host.error()));
        // 5. Set url's host to host, buffer to the empty string, and state to path start state.
        url.m_host = std::move(*host);
        m_buffer.clear();
        m_state = State::PathStart;
        // 6. If state override is given, then return.
        if (m_state_override) return finish({});
      } else {
        // 4. Otherwise: if c is U+005B ([), then set insideBrackets to true; if c is U+005D (]),
        //    then set insideBrackets to false; append c to buffer.
        if (c == '[') m_inside_brackets = true;
        if (c == ']') m_inside_brackets = false;
        m_buffer.push_back(char(c));
      }
      break;

    case State::Port:
      if (is_ascii_digit(c)) {
        // 1. If c is an ASCII digit, append c to buffer.
        m_buffer.push_back(char(c));
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                 m_state_override) {
        // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
        //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); or state override
        //    is given; then:
        if (!m_buffer.empty()) {
          // 1. If buffer is not the empty string, then:
          // 1. Let port be the mathematical integer value that is represented by buffer in
          //    radix-10 using ASCII digits for digits with values 0 through 9.
          std::uint32_t port = 0;
          for (const char digit : m_buffer) {
            port = std::min<std::uint32_t>(port * 10 + std::uint32_t(digit - '0'), 0x10000);
          }
          // 2. If port is not a 16-bit unsigned integer, port-out-of-range validation error,
          //    return failure.
          if (port > 0xFFFF) return finish(fail("port-out-of-range"));
          // 3. Set url's port to null, if port is url's scheme's default port; otherwise to
          //    port.
          if (default_port(url.m_scheme) == std::uint16_t(port)) {
            url.m_port.reset();
          } else {
            url.m_port = std::uint16_t(port);
          }
          // 4. Set buffer to the empty string.
          m_buffer.clear();
          // 5. If state override is given, then return.
          if (m_state_override) return finish({});
        }
        // 2. If state override is given, then return failure.
        if (m_state_override) return finish(fail("port-invalid"));
        // 3. Set state to path start state and decrease pointer by 1.
        m_state = State::PathStart;
        --m_pointer;
      } else {
        // 3. Otherwise, port-invalid validation error, return failure.
        return finish(fail("port-invalid"));
      }
      break;

    case State::File:
      // 1. Set url's scheme to "file".
      url.m_scheme = "file";
      // 2. Set url's host to the empty string.
      url.m_host = Host{HostKind::Empty, {}};
      if (c == '/' || c == '\\') {
        // 3. If c is U+002F (/) or U+005C (\), then: set state to file slash state.
        m_state = State::FileSlash;
      } else if (m_base && m_base->m_scheme == "file") {
        // 4. Otherwise, if base is non-null and base's scheme is "file":
        // 1. Set url's host to base's host, url's path to a clone of base's path, and url's
        //    query to base's query.
        url.m_host = m_base->m_host;
        url.m_path = m_base->m_path;
        url.m_query = m_base->m_query;
        if (c == '?') {
          // 2. If c is U+003F (?), then set url's query to the empty string and state to query
          //    state.
          url.m_query = std::string();
          m_state = State::Query;
        } else if (c == '#') {
          // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state
          //    to fragment state.
          url.m_fragment = std::string();
          m_state = State::Fragment;
        } else if (c != kEof) {
          // 4. Otherwise, if c is not the EOF code point:
          // 1. Set url's query to null.
          url.m_query.reset();
          if (!starts_with_windows_drive_letter(from_pointer())) {
            // 2. If the code point substring from pointer to the end of input does not start
            //    with a Windows drive letter, then shorten url's path.
            shorten(url);
          } else {
            // 3. Otherwise: File-invalid-Windows-drive-letter validation error; set url's path
            //    to « ».
            url.m_path = std::vector<std::string>{};
          }
          // 4. Set state to path state and decrease pointer by 1.
          m_state = State::Path;
          --m_pointer;
        }
      } else {
        // 5. Otherwise, set state to path state, and decrease pointer by 1.
        m_state = State::Path;
        --m_pointer;
      }
      break;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        // 1. If c is U+002F (/) or U+005C (\), then: set state to file host state.
        m_state = State::FileHost;
      } else {
        // 2. Otherwise:
        if (m_base && m_base->m_scheme == "file") {
          // 1. If base is non-null and base's scheme is "file", then:
          // 1. Set url's host to base's host.
          url.m_host = m_base->m_host;
          // 2. If the code point substring from pointer to the end of input does not start with
          //    a Windows drive letter and base's path[0] is a normalized Windows drive letter,
          //    then append base's path[0] to url's path.
          const auto* base_path = std::get_if<std::vector<std::string>>(&m_base->m_path);
          if (!starts_with_windows_drive_letter(from_pointer()) && base_path &&
              !base_path->empty() && is_normalized_windows_drive_letter(base_path->front())) {
            segments(url).push_back(base_path->front());
          }
        }
        // 2. Set state to path state, and decrease pointer by 1.
        m_state = State::Path;
        --m_pointer;
      }
      break;

    case State::FileHost:
      if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
        // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#),
        //    then decrease pointer by 1 and then:
        --m_pointer;
        if (!m_state_override && is_windows_drive_letter(m_buffer)) {
          // 1. If state override is not given and buffer is a Windows drive letter,
          //    file-invalid-Windows-drive-letter-host validation error, set state to path state.
          //    (buffer is not reset here and instead used in the path state.)
          m_state = State::Path;
        } else if (m_buffer.empty()) {
          // 2. Otherwise, if buffer is the empty string, then:
          // 1. Set url's host to the empty string.
          url.m_host = Host{HostKind::Empty, {}};
          // 2. If state override is given, then return.
          if (m_state_override) return finish({});
          // 3. Set state to path start state.
          m_state = State::PathStart;
        } else {
          // 3. Otherwise, run these steps:
          // 1. Let host be the result of host parsing buffer with url is not special.
          auto host = parse_host(m_buffer, special() ? HostSyntax::Special : HostSyntax::Opaque);
          // 2. If host is failure, then return failure.
          if (!host) return finish(support::failure(host.error()));
          // 3. If host is "localhost", then set host to the empty string.
          if (host->kind == HostKind::Domain && host->serialized == "localhost") {
            *host = Host{HostKind::Empty, {}};
          }
          // 4. Set url's host to host.
          url.m_host = std::move(*host);
          // 5. If state override is given, then return.
          if (m_state_override) return finish({});
          // 6. Set buffer to the empty string and state to path start state.
          m_buffer.clear();
          m_state = State::PathStart;
        }
      } else {
        // 2. Otherwise, append c to buffer.
        m_buffer.push_back(char(c));
      }
      break;

    case State::PathStart:
      if (special()) {
        // 1. If url is special, then: (if c is U+005C (\), invalid-reverse-solidus validation
        //    error;) set state to path state; if c is neither U+002F (/) nor U+005C (\), then
        //    decrease pointer by 1.
        m_state = State::Path;
        if (c != '/' && c != '\\') --m_pointer;
      } else if (!m_state_override && c == '?') {
        // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to
        //    the empty string and state to query state.
        url.m_query = std::string();
        m_state = State::Query;
      } else if (!m_state_override && c == '#') {
        // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment
        //    to the empty string and state to fragment state.
        url.m_fragment = std::string();
        m_state = State::Fragment;
      } else if (c != kEof) {
        // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not
        //    U+002F (/), then decrease pointer by 1.
        m_state = State::Path;
        if (c != '/') --m_pointer;
      } else if (m_state_override && !url.m_host) {
        // 5. Otherwise, if state override is given and url's host is null, append the empty
        //    string to url's path.
        segments(url).emplace_back();
      }
      break;

    case State::Path: {
      const bool slash = c == '/' || (special() && c == '\\');
      if (c == kEof || slash || (!m_state_override && (c == '?' || c == '#'))) {
        // 1. If one of the following is true: c is the EOF code point or U+002F (/); url is
        //    special and c is U+005C (\); state override is not given and c is U+003F (?) or
        //    U+0023 (#); then:
        auto& path = segments(url);
        if (is_double_dot_segment(m_buffer)) {
          // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if neither
          //    c is U+002F (/), nor url is special and c is U+005C (\), append the empty string
          //    to url's path.
          shorten(url);
          if (!slash) path.emplace_back();
        } else if (is_single_dot_segment(m_buffer) && !slash) {
          // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is
          //    U+002F (/), nor url is special and c is U+005C (\), append the empty string to
          //    url's path.
          path.emplace_back();
        } else if (!is_single_dot_segment(m_buffer)) {
          // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
          // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
          //    letter, then replace the second code point in buffer with U+003A (:).
          if (url.m_scheme == "file" && path.empty() && is_windows_drive_letter(m_buffer)) {
            m_buffer[1] = ':';
          }
          // 2. Append buffer to url's path.
          path.push_back(std::move(m_buffer));
        }
        // 5. Set buffer to the empty string.
        m_buffer.clear();
        if (c == '?') {
          // 6. If c is U+003F (?), then set url's query to the empty string and state to query
          //    state.
          url.m_query = std::string();
          m_state = State::Query;
        }
        if (c == '#') {
          // 7. If c is U+0023 (#), then set url's fragment to the empty string and state to
          //    fragment state.
          url.m_fragment = std::string();
          m_state = State::Fragment;
        }
      } else {
        // 2. Otherwise, run these steps: UTF-8 percent-encode c using the path percent-encode
        //    set and append the result to buffer.
        const char ch = char(c);
        append_percent_encoded(m_buffer, std::string_view(&ch, 1), EncodeSet::Path);
      }
      break;
    }

    case State::OpaquePath:
      if (c == '?') {
        // 1. If c is U+003F (?), then set url's query to the empty string and state to query
        //    state.
        url.m_query = std::string();
        m_state = State::Query;
      } else if (c == '#') {
        // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and
        //    state to fragment state.
        url.m_fragment = std::string();
        m_state = State::Fragment;
      } else if (c == ' ') {
        // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or
        //    U+0023 (#), then append "%20" to url's path; otherwise, append U+0020 SPACE to
        //    url's path.
        if (remaining_starts_with('?') || remaining_starts_with('#')) {
          opaque_path(url) += "%20";
        } else {
          opaque_path(url).push_back(' ');
        }
      } else if (c != kEof) {
        // 4. Otherwise, if c is not the EOF code point: UTF-8 percent-encode c using the C0
        //    control percent-encode set and append the result to url's path.
        const char ch = char(c);
        append_percent_encoded(opaque_path(url), std::string_view(&ch, 1), EncodeSet::C0Control);
      }
      break;

    case State::Query:
      // The query is encoded as it is read rather than through buffer: UTF-8 encoding is
      // stateless, so the result is the same.
      if ((!m_state_override && c == '#') || c == kEof) {
        // 2. If one of the following is true: state override is not given and c is U+0023 (#);
        //    c is the EOF code point; then: (percent-encode buffer into url's query;) if c is
        //    U+0023 (#), then set url's fragment to the empty string and state to fragment
        //    state.
        if (!url.m_query) url.m_query = std::string();
        if (c == '#') {
          url.m_fragment = std::string();
          m_state = State::Fragment;
        }
      } else if (c != kEof) {
        // 3. Otherwise, if c is not the EOF code point: append c to buffer, which is
        //    percent-encoded with the special-query percent-encode set if url is special and
        //    the query percent-encode set otherwise.
        if (!url.m_query) url.m_query = std::string();
        const char ch = char(c);
        append_percent_encoded(*url.m_query, std::string_view(&ch, 1),
                               special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      break;

    case State::Fragment:
      // 1. If c is not the EOF code point, then: UTF-8 percent-encode c using the fragment
      //    percent-encode set and append the result to url's fragment.
      if (c != kEof) {
        if (!url.m_fragment) url.m_fragment = std::string();
        const char ch = char(c);
        append_percent_encoded(*url.m_fragment, std::string_view(&ch, 1), EncodeSet::Fragment);
      }
      break;
  }
  return Step::Continue;
}

support::Result<Url> parse(std::string_view input, const Url* base) {
  auto parsed = UrlParser::parse_new(input, base);
  if (!parsed) return support::failure("invalid URL: " + parsed.error());
  return parsed;
}

// URL Standard, "api-url-parser"
support::Result<Url> parse(std::string_view input, std::string_view base) {
  // 2. If base is non-null: set parsedBase to the result of running the basic URL parser on
  //    base; if parsedBase is failure, then return failure.
  auto parsed_base = UrlParser::parse_new(base, nullptr);
  if (!parsed_base) return support::failure("invalid base URL: " + parsed_base.error());
  // 3. Return the result of running the basic URL parser on url with parsedBase.
  return parse(input, &*parsed_base);
}

support::Result<void> parse_into(Url& url, std::string_view input, StateOverride state) {
  return UrlParser::parse_existing(url, input, UrlParser::state_for(state));
}

support::Result<Url> Url::parse(std::string_view input, const Url* base) {
  return url::parse(input, base);
}

std::vector<FormPair> Url::query_pairs() const {
  return m_query ? parse_form_urlencoded(*m_query) : std::vector<FormPair>{};
}

// URL Standard, "concept-urlsearchparams-update"
void Url::set_query_pairs(const std::vector<FormPair>& pairs) {
  // 2. Let serializedQuery be the serialization of query's list.
  std::string serialized_query = serialize_form_urlencoded(pairs);
  // 3. If serializedQuery is the empty string, then set serializedQuery to null.
  // 4. Set query's URL object's URL's query to serializedQuery.
  if (serialized_query.empty()) {
    m_query.reset();
  } else {
    m_query = std::move(serialized_query);
  }
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

// URL Standard, "cannot-have-a-username-password-port"
bool Url::cannot_have_username_password_port() const {
  return !m_host || m_host->serialized.empty() || m_scheme == "file";
}

// URL Standard, "concept-url-serializer"
std::string Url::href_without_fragment() const {
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  std::string output = m_scheme;
  output.push_back(':');
  if (m_host) {
    // 2. If url's host is non-null:
    // 1. Append "//" to output.
    output += "//";
    if (includes_credentials()) {
      // 2. If url includes credentials, then: append url's username to output; if url's
      //    password is not the empty string, then append U+003A (:), followed by url's
      //    password, to output; append U+0040 (@) to output.
      output += m_username;
      if (!m_password.empty()) {
        output.push_back(':');
        output += m_password;
      }
      output.push_back('@');
    }
    // 3. Append url's host, serialized, to output.
    output += m_host->serialized;
    // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized, to
    //    output.
    if (m_port) {
      output.push_back(':');
      output += std::to_string(*m_port);
    }
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's size is greater
  //    than 1, and url's path[0] is the empty string, then append U+002F (/) followed by
  //    U+002E (.) to output.
  if (const auto* list = std::get_if<std::vector<std::string>>(&m_path);
      !m_host && list && list->size() > 1 && list->front().empty()) {
    output += "/.";
  }
  // 4. Append the result of URL path serializing url to output.
  output += pathname();
  // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
  if (m_query) {
    output.push_back('?');
    output += *m_query;
  }
  return output;
}

std::string Url::href() const {
  std::string output = href_without_fragment();
  // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
  //    followed by url's fragment, to output.
  if (m_fragment) {
    output.push_back('#');
    output += *m_fragment;
  }
  // 7. Return output.
  return output;
}

// URL Standard, "concept-url-origin", serialized as HTML serializes origins.
std::string Url::origin() const {
  if (m_scheme == "blob") {
    // 2. Let pathURL be the result of parsing the result of URL path serializing url.
    const auto path_url = parse(pathname());
    // 3. If pathURL is failure, then return a new opaque origin.
    // 4. If pathURL's scheme is "http", "https", or "file", then return pathURL's origin.
    if (path_url && (path_url->m_scheme == "http" || path_url->m_scheme == "https")) {
      return path_url->origin();
    }
    // 5. Return a new opaque origin. (A file URL's origin is opaque here too.)
    return "null";
  }
  if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" ||
      m_scheme == "wss") {
    // Return the tuple origin (url's scheme, url's host, url's port, null).
    std::string output = m_scheme + "://";
    if (m_host) output += m_host->serialized;
    if (m_port) {
      output += ':';
      output += std::to_string(*m_port);
    }
    return output;
  }
  // "file" and every other scheme: a new opaque origin.
  return "null";
}

std::string Url::protocol() const { return m_scheme + ":"; }

std::string Url::host() const {
  // 2. If url's host is null, then return the empty string.
  if (!m_host) return {};
  // 3. If url's port is null, return url's host, serialized.
  if (!m_port) return m_host->serialized;
  // 4. Return url's host, serialized, followed by U+003A (:) and url's port, serialized.
  return m_host->serialized + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const { return m_host ? m_host->serialized : std::string(); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

// URL Standard, "url-path-serializer"
std::string Url::pathname() const {
  // 1. If url has an opaque path, then return url's path.
  if (const auto* opaque = std::get_if<std::string>(&m_path)) return *opaque;
  // 2. Let output be the empty string.
  std::string output;
  // 3. For each segment of url's path: append U+002F (/) followed by segment to output.
  for (const auto& segment : std::get<std::vector<std::string>>(m_path)) {
    output.push_back('/');
    output += segment;
  }
  // 4. Return output.
  return output;
}

std::string Url::search() const {
  if (!m_query || m_query->empty()) return {};
  return "?" + *m_query;
}

std::string Url::hash() const {
  if (!m_fragment || m_fragment->empty()) return {};
  return "#" + *m_fragment;
}

support::Result<void> Url::set_href(std::string_view value) {
  // 1. Let parsedURL be the result of running the basic URL parser on the given value.
  auto parsed = parse(value);
  // 2. If parsedURL is failure, then throw a TypeError.
  if (!parsed) return support::failure(parsed.error());
  // 3. Set this's URL to parsedURL.
  *this = std::move(*parsed);
  return {};
}

void Url::set_protocol(std::string_view value) {
  // Basic URL parse the given value, followed by U+003A (:), with this's URL as url and scheme
  // start state as state override.
  std::string input(value);
  input.push_back(':');
  (void)parse_into(*this, input, StateOverride::SchemeStart);
}

void Url::set_username(std::string_view value) {
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port()) return;
  // 2. Set the username given this's URL and the given value.
  m_username = percent_encode(support::utf8_lossy(value), EncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port()) return;
  // 2. Set the password given this's URL and the given value.
  m_password = percent_encode(support::utf8_lossy(value), EncodeSet::Userinfo);
}

void Url::set_host(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (has_opaque_path()) return;
  // 2. Basic URL parse the given value with this's URL as url and host state as state override.
  (void)parse_into(*this, value, StateOverride::Host);
}

void Url::set_hostname(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (has_opaque_path()) return;
  // 2. Basic URL parse the given value with this's URL as url and hostname state as state
  //    override.
  (void)parse_into(*this, value, StateOverride::Hostname);
}

void Url::set_port(std::string_view value) {
  // 1. If this's URL cannot have a username/password/port, then return.
  if (cannot_have_username_password_port()) return;
  if (value.empty()) {
    // 2. If the given value is the empty string, then set this's URL's port to null.
    m_port.reset();
  } else {
    // 3. Otherwise, basic URL parse the given value with this's URL as url and port state as
    //    state override.
    (void)parse_into(*this, value, StateOverride::Port);
  }
}

void Url::set_pathname(std::string_view value) {
  // 1. If this's URL has an opaque path, then return.
  if (has_opaque_path()) return;
  // 2. Empty this's URL's path.
  m_path = std::vector<std::string>{};
  // 3. Basic URL parse the given value with this's URL as url and path start state as state
  //    override.
  (void)parse_into(*this, value, StateOverride::PathStart);
}

void Url::set_search(std::string_view value) {
  // 2. If the given value is the empty string, then set url's query to null, ..., and return.
  if (value.empty()) {
    m_query.reset();
    return;
  }
  // 3. Let input be the given value with a single leading U+003F (?) removed, if any.
  if (value.front() == '?') value.remove_prefix(1);
  // 4. Set url's query to the empty string.
  m_query = std::string();
  // 5. Basic URL parse input with url as url and query state as state override.
  (void)parse_into(*this, value, StateOverride::Query);
}

void Url::set_hash(std::string_view value) {
  // 1. If the given value is the empty string, then set this's URL's fragment to null and
  //    return.
  if (value.empty()) {
    m_fragment.reset();
    return;
  }
  // 2. Let input be the given value with a single leading U+0023 (#) removed, if any.
  if (value.front() == '#') value.remove_prefix(1);
  // 3. Set this's URL's fragment to the empty string.
  m_fragment = std::string();
  // 4. Basic URL parse input with this's URL as url and fragment state as state override.
  (void)parse_into(*this, value, StateOverride::Fragment);
}

}  // namespace url

#pragma once
// The access policy compiled into the program: which page, in which window, may call which
// command. The bridge checks every call against it before anything starts.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "url/glob.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace bridge {

/// Where a calling page comes from: one of the app's own pages, or any other page, which is
/// carried with its full address.
struct PageClass {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  std::string address;  ///< remote pages only
};

/// What makes a page one of the app's own.
struct PageOrigins {
  /// The shell's built-in page address, when the shell has built-in pages.
  std::optional<url::Url> built_in;
  /// The base address of the app's pages (the production origin in a release build).
  url::Url base;
  /// Whether the shell serves this scheme itself. May be called on any thread.
  std::function<bool(std::string_view scheme)> is_shell_scheme;
};

/// Classifies the page at `address` (that of the document that made the call). An address that
/// does not parse is a remote page that no pattern admits.
PageClass classify_page(std::string_view address, const PageOrigins& origins);

/// One grant of one command: the pages it admits, and the window and web view labels (globs).
struct Grant {
  enum class Context { Local, Remote };
  Context context = Context::Local;
  std::shared_ptr<const url::UrlPattern> pattern;  ///< remote grants only
  std::vector<url::Glob> windows;
  std::vector<url::Glob> webviews;
};
using Grants = std::vector<Grant>;

/// Builds the URL pattern of a remote grant from its constructor string, where an absent or
/// empty search or hash, and an absent, empty or "/" path, match anything.
support::Result<std::shared_ptr<const url::UrlPattern>> remote_pattern(std::string_view text);

class AccessPolicy {
 public:
  using Table = std::map<std::string, Grants, std::less<>>;

  AccessPolicy(Table allowed, Table denied)
      : m_allowed(std::move(allowed)), m_denied(std::move(denied)) {}

  /// The program's policy: the git commands and the file picker for the main window's pages of
  /// the app's own address or of `production_origin`, the stock queries for its own pages only.
  static support::Result<std::shared_ptr<const AccessPolicy>> compiled(
      const url::Url& production_origin);

  /// The grants that admit the call, or nothing when it is refused. A denial for the command
  /// whose context matches the page wins whatever the labels. Any thread.
  std::optional<Grants> check(std::string_view command, std::string_view window_label,
                              std::string_view webview_label, const PageClass& page) const;

  /// The program defines permissions of its own, so even its own pages' calls are checked.
  static constexpr bool defines_app_permissions() { return true; }

  const Table& allowed() const { return m_allowed; }

 private:
  mutable std::mutex m_mutex;  // guards the lookup, though the tables never change
  Table m_allowed;
  Table m_denied;
};

}  // namespace bridge

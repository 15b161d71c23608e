#pragma once
// Sign-in links: quorvane://auth?ticket=… opened by the desktop becomes the web app's sign-in
// completion page, loaded in the main window.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"
#include "url/url.hpp"

namespace links {

inline constexpr std::string_view kLinkScheme = "quorvane";
inline constexpr std::string_view kSignInHost = "auth";
inline constexpr std::string_view kTicketKey = "ticket";
inline constexpr std::string_view kFinishPath = "/auth/desktop/finish";
inline constexpr std::string_view kMainWindow = "main";
/// The application event that carries a batch of opened links, as a JSON array of URL strings.
inline constexpr std::string_view kOpenLinkEvent = "deep-link://new-url";

/// The window operations that routing a link needs; the desktop shell provides them.
class Windows {
 public:
  virtual ~Windows() = default;
  /// Any thread.
  virtual bool has_window(std::string_view label) const = 0;
  /// Posts the navigation to the event loop; fails when it can no longer be delivered.
  virtual support::Result<void> navigate(std::string label, std::string url) = 0;
  /// Brings a visible, non-minimised window to the front; leaves any other alone.
  virtual void request_focus(std::string label) = 0;
};

/// The completion address for a sign-in link on `production_origin`, or nothing for any other URL:
/// <origin>/auth/desktop/finish?ticket=<the link's first ticket, form-encoded>. Pure.
std::optional<url::Url> finish_url(const url::Url& link, const url::Url& production_origin);

/// Loads the completion address of the first sign-in link of `batch` in the main window and asks
/// it for focus; the links after that one are not looked at. Any thread.
void handle_links(Windows& windows, std::span<const url::Url> batch,
                  const url::Url& production_origin);

/// Routes the arguments a second launch handed over: each that parses as an absolute URL is a
/// link, read only as far as the first sign-in link. Any thread.
void handle_second_launch(Windows& windows, std::span<const std::string> arguments,
                          const url::Url& production_origin);

/// The payload of an open-link event for `batch`.
std::string encode_link_batch(std::span<const url::Url> batch);
/// The batch an open-link event carries; nothing unless it is a JSON array of URL strings.
std::optional<std::vector<url::Url>> decode_link_batch(std::string_view payload);

}  // namespace links

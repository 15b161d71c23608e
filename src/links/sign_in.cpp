/*
 * Turns a sign-in link of the program's scheme into an address under the production origin and
 * sends the main window there. It also converts link batches to and from a JSON array of strings.
 * `finish_url` decides whether a link is a sign-in link, and `handle_links` uses the first link
 * that is. `handle_second_launch` gathers links from a later launch's arguments before passing
 * them on.
 */
#include "links/sign_in.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace links {

std::optional<url::Url> finish_url(const url::Url& link, const url::Url& production_origin) {
  // The parser lowercases the scheme; the host of a non-special scheme keeps its case, so only
  // "auth" itself passes.
  if (link.scheme() != kLinkScheme) return std::nullopt;
  if (!link.host_record() || link.hostname() != kSignInHost) return std::nullopt;
  std::optional<std::string> ticket;
  // Only the first pair named by `kTicketKey` is used, and an empty value still counts as present.
  for (auto& pair : url::parse_form_urlencoded(link.query().value_or(""))) {
    if (pair.name == kTicketKey) {
      ticket = std::move(pair.value);
      break;
    }
  }
  if (!ticket) return std::nullopt;
  // `kFinishPath` is resolved relative to `production_origin`. Its query is then replaced by just
  // the one pair.
  auto finish = url::Url::parse(kFinishPath, &production_origin);
  if (!finish) return std::nullopt;
  finish->set_query_pairs({{std::string(kTicketKey), std::move(*ticket)}});
  // No pairs would drop the "?"; one pair with an empty value keeps "?ticket=".
  return std::move(*finish);
}

void handle_links(Windows& windows, std::span<const url::Url> batch,
                  const url::Url& production_origin) {
  std::optional<url::Url> address;
  for (const url::Url& link : batch) {
    if ((address = finish_url(link, production_origin))) break;
  }
  // Nothing happens when no link qualifies or when there is no main window.
  if (!address || !windows.has_window(kMainWindow)) return;
  if (auto sent = windows.navigate(std::string(kMainWindow), address->href()); !sent) {
    std::fprintf(stderr, "couldn't open the sign-in result: %s\n", sent.error().c_str());
  }
  // Focus is requested even when navigation fails, so the window still comes forward.
  windows.request_focus(std::string(kMainWindow));
}

void handle_second_launch(Windows& windows, std::span<const std::string> arguments,
                          const url::Url& production_origin) {
  std::vector<url::Url> batch;
  for (const std::string& argument : arguments) {
    auto link = url::Url::parse(argument);
    if (!link) continue;
    // Arguments that parse are kept in order up to and including the first sign-in link; arguments
    // after it are not read.
    const bool sign_in = finish_url(*link, production_origin).has_value();
    batch.push_back(std::move(*link));
    if (sign_in) break;
  }
  handle_links(windows, batch, production_origin);
}

std::string encode_link_batch(std::span<const url::Url> batch) {
  auto payload = nlohmann::json::array();
  for (const url::Url& link : batch) payload.push_back(link.href());
  return payload.dump();
}

std::optional<std::vector<url::Url>> decode_link_batch(std::string_view payload) {
  // Parsing without exceptions turns malformed text into a discarded value. That value is not an
  // array, so no batch is returned.
  const auto json = nlohmann::json::parse(payload, nullptr, false);
  if (!json.is_array()) return std::nullopt;
  std::vector<url::Url> batch;
  for (const auto& item : json) {
    // One item that is not a string, or not a valid link, rejects the whole batch.
    if (!item.is_string()) return std::nullopt;
    auto link = url::Url::parse(item.get_ref<const std::string&>());
    if (!link) return std::nullopt;
    batch.push_back(std::move(*link));
  }
  return batch;
}

}  // namespace links

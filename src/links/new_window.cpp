/*
 * Sends web addresses that a page asks to open in a new window to the desktop's default handler,
 * and logs any failure.
 */
#include "links/new_window.hpp"

#include <cstdio>

namespace links {

void handle_new_window_request(const url::Url& address, const OpenExternally& open) {
  if (address.scheme() != "http" && address.scheme() != "https") return;
  std::string href = address.href();
  // `href` is captured by value because the completion may run after this function has returned.
  open(href, [href](support::Result<void> opened) {
    if (!opened) {
      std::fprintf(stderr, "couldn't open %s in the browser: %s\n", href.c_str(),
                   opened.error().c_str());
    }
  });
}

}  // namespace links

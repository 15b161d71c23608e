#pragma once
// Pages never get a second window: web addresses they ask to open in one go to the default
// browser, everything else is dropped.

#include <functional>
#include <string>

#include "support/result.hpp"
#include "url/url.hpp"

namespace links {

/// Opens an address with the desktop's default handler, reporting the outcome later.
using OpenExternally =
    std::function<void(std::string address, std::function<void(support::Result<void>)> done)>;

/// Hands an http or https `address` to `open`; any other scheme opens nothing. A failure is
/// reported on standard error with the full address. The request itself is always denied.
void handle_new_window_request(const url::Url& address, const OpenExternally& open);

}  // namespace links

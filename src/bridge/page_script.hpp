#pragma once
// The script injected into every page before the page's own scripts: it defines the bridge
// object `window.__QUORVANE__` whose `invoke(cmd, args = {}, options)` sends a call to the shell and
// returns a promise of its reply.

#include <string>
#include <string_view>

namespace bridge {

/// The private scheme the page posts its calls to; each reply is the response to its own request,
/// so it reaches only the document that made the call.
inline constexpr const char* kCallScheme = "quorvane-ipc";

/// The bridge script with the per-run key sealed inside it.
std::string page_bridge_script(std::string_view run_key);

}  // namespace bridge

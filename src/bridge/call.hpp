#pragma once
// One command call from the page, as the native side holds it, and the handle that settles it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/access_policy.hpp"

namespace bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
/// What the page sent as arguments: a JSON value, or raw bytes for a top-level array buffer,
/// typed array or plain array.
using Arguments = std::variant<Json, Bytes>;

/// How a call ends: its promise fulfilled or rejected, or (for a call that must get no reply at
/// all) dropped, which the transport answers below the page's notice.
enum class Outcome { Fulfilled, Rejected, Dropped };

/// Settles the page's promise once. The responder must carry the reply to the page from
/// whichever thread calls it. Move-only; the first `resolve` or `reject` consumes it, and a handle
/// dropped unused rejects the promise, so the page never waits for an answer that cannot come.
/// Any thread.
class Settle {
 public:
  using Responder = std::function<void(Outcome, Json)>;

  Settle() = default;
  explicit Settle(Responder responder)
      : m_responder(std::make_unique<Responder>(std::move(responder))) {}
  Settle(Settle&&) noexcept = default;
  Settle& operator=(Settle&& other) noexcept;
  Settle(const Settle&) = delete;
  Settle& operator=(const Settle&) = delete;
  ~Settle();

  void resolve(Json value) { settle(Outcome::Fulfilled, std::move(value)); }
  void reject(Json value) { settle(Outcome::Rejected, std::move(value)); }
  /// Ends the call without any reply to the page.
  void drop() { settle(Outcome::Dropped, nullptr); }
  /// False once used (or when it never had a responder).
  bool pending() const { return m_responder != nullptr; }

 private:
  void settle(Outcome outcome, Json value);
  std::unique_ptr<Responder> m_responder;
};

/// Text the page gets when a call ends without its command settling it.
inline constexpr const char* kDroppedCallMessage = "the command ended without a reply";

/// One call. Belongs to the bridge until dispatch, then to its command's task.
struct Call {
  std::string command;  ///< the name as sent, unaltered
  Arguments arguments = Json::object();
  std::string page_url;  ///< address of the document that made the call
  std::string window_label;
  std::string webview_label;
  std::vector<std::pair<std::string, std::string>> headers;
  Grants grants;  ///< what the access policy matched; the program's commands do not read them
  Settle settle;
};

}  // namespace bridge

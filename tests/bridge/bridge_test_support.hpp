#pragma once
// Calls as the transport would hand them to the bridge, with their replies caught in futures.

#include <future>
#include <memory>

#include "bridge/call.hpp"

namespace test_support {

struct Reply {
  bridge::Outcome outcome;
  bridge::Json value;
};

struct PendingCall {
  bridge::Call call;
  std::future<Reply> reply;
};

inline PendingCall make_call(std::string command, bridge::Arguments arguments) {
  auto promise = std::make_shared<std::promise<Reply>>();
  PendingCall pending{.call = {.command = std::move(command),
                               .arguments = std::move(arguments),
                               .page_url = "https://app.quorvane.com/",
                               .window_label = "main",
                               .webview_label = "main",
                               .headers = {},
                               .grants = {},
                               .settle = bridge::Settle([promise](bridge::Outcome outcome,
                                                                  bridge::Json value) {
                                 promise->set_value({outcome, std::move(value)});
                               })},
                      .reply = promise->get_future()};
  return pending;
}

inline Reply rejected(std::string message) {
  return {bridge::Outcome::Rejected, bridge::Json(std::move(message))};
}
inline Reply fulfilled(std::string text) {
  return {bridge::Outcome::Fulfilled, bridge::Json(std::move(text))};
}
inline bool operator==(const Reply& a, const Reply& b) {
  return a.outcome == b.outcome && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
  return out << (reply.outcome == bridge::Outcome::Fulfilled ? "fulfilled " : "rejected ")
             << reply.value.dump();
}

}  // namespace test_support

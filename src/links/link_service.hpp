#pragma once
// The link service: receives the links of the program's scheme that the desktop opens, keeps the
// latest batch for the page to read, and announces each batch as an open-link event.

#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace links {

class LinkService {
 public:
  /// Publishes an application event; called on the event loop's thread.
  using Emit = std::function<void(std::string_view event, const std::string& payload)>;

  explicit LinkService(Emit emit) : m_emit(std::move(emit)) {}

  /// Keeps `batch` as the current links, replacing the last batch, and emits the open-link event
  /// with it. Main thread.
  void open(std::vector<url::Url> batch);

  /// The latest batch, empty before the first. Any thread.
  std::vector<url::Url> current() const;

 private:
  Emit m_emit;
  mutable std::mutex m_mutex;
  std::vector<url::Url> m_current;
};

/// The links of the program's scheme among a launch's arguments, in order: the desktop starts
/// the program with the link it opens as an argument.
std::vector<url::Url> links_in_arguments(std::span<const std::string> arguments);

}  // namespace links

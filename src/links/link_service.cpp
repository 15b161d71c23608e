/*
 * Keeps the latest batch of links under a mutex so any thread can read it, and announces each
 * batch through the emit callback.
 */
#include "links/link_service.hpp"

#include "links/sign_in.hpp"

namespace links {

void LinkService::open(std::vector<url::Url> batch) {
  // The payload is encoded before `batch` is moved away. The event is emitted after the lock is
  // released, so `m_emit` never runs while the mutex is held.
  const std::string payload = encode_link_batch(batch);
  {
    std::lock_guard lock(m_mutex);
    m_current = std::move(batch);
  }
  m_emit(kOpenLinkEvent, payload);
}

std::vector<url::Url> LinkService::current() const {
  std::lock_guard lock(m_mutex);
  return m_current;
}

std::vector<url::Url> links_in_arguments(std::span<const std::string> arguments) {
  std::vector<url::Url> found;
  for (const std::string& argument : arguments) {
    auto link = url::Url::parse(argument);
    if (link && link->scheme() == kLinkScheme) found.push_back(std::move(*link));
  }
  return found;
}

}  // namespace links

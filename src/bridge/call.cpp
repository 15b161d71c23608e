#include "bridge/call.hpp"

namespace bridge {

Settle& Settle::operator=(Settle&& other) noexcept {
  if (this != &other) {
    if (m_responder) reject(kDroppedCallMessage);
    m_responder = std::move(other.m_responder);
  }
  return *this;
}

Settle::~Settle() {
  if (m_responder) reject(kDroppedCallMessage);
}

void Settle::settle(Outcome outcome, Json value) {
  auto responder = std::move(m_responder);
  if (!responder) return;
  try {
    (*responder)(outcome, std::move(value));
  } catch (...) {
    // A reply that cannot be delivered (the page is gone) is nobody's failure to report.
  }
}

}  // namespace bridge

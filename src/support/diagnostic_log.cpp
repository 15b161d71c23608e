/*
 * Keeps one process-wide output behind a mutex; notes call it while holding that lock, so no note
 * races an output being replaced.
 */
#include "support/diagnostic_log.hpp"

#include <mutex>

namespace support {
namespace {

std::mutex g_mutex;
DiagnosticOutput g_output;

}  // namespace

void log_diagnostic(DiagnosticLevel level, std::string_view message) {
  std::lock_guard lock(g_mutex);
  if (g_output) g_output(level, message);
}

void set_diagnostic_output(DiagnosticOutput output) {
  std::lock_guard lock(g_mutex);
  g_output = std::move(output);
}

}  // namespace support

#pragma once
// The diagnostic log: notes for whoever attaches an output to it. The program attaches none, so by
// default nothing reaches the user; tests attach one to see what was noted.

#include <functional>
#include <string>
#include <string_view>

namespace support {

enum class DiagnosticLevel { Debug, Error };

using DiagnosticOutput = std::function<void(DiagnosticLevel, std::string_view)>;

/// Notes `message`; dropped when no output is attached. Any thread.
void log_diagnostic(DiagnosticLevel level, std::string_view message);

/// Attaches `output` (or detaches with an empty one). Any thread.
void set_diagnostic_output(DiagnosticOutput output);

}  // namespace support

// The one writer of the tool's own output. Standard output goes through one
// buffer, so what is written reaches it in the order written; standard output
// is flushed before anything of the tool's goes to standard error, so that the
// two streams keep that order when they share a terminal or a file.
#pragma once

#include <string_view>

namespace vexor_python_dependencies::support::output {

/// A line on standard output (a progress line, a message) with the password of
/// every URL masked, sent at once: it shows while the step it announces runs,
/// and stays printed should a signal end the tool.
void line(std::string_view text);

/// Text on standard output exactly as given, buffered: what a command prints
/// as its result, which can be long.
void write(std::string_view text);

/// A line on standard error with the password of every URL masked.
void error_line(std::string_view text);

/// Text on standard error with the password of every URL masked and nothing
/// added (a usage error of the framework, already broken into lines).
void error(std::string_view text);

/// Sends what standard output holds on its way; called before a child that
/// writes to the same stream runs. False when some of what was written to
/// standard output never arrived (a full disk, a closed pipe), now or before.
bool flush();

}  // namespace vexor_python_dependencies::support::output

// The one process-wide diagnostic log: standard error, message only, warning
// and above shown unless VEXOR_LOG_LEVEL asks for more. The password of every
// URL in a message is masked on its way out.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexor_python_dependencies::support::log {

enum class Level { debug, warning, error };

void debug(const std::string& message);
void warning(const std::string& message);
void error(const std::string& message);
// The second value (a caught failure) is appended after the message.
void error(const std::string& message, const std::string& detail);

// Test aid: while alive, every message (debug included) is recorded here
// instead of being written to standard error.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::vector<std::pair<Level, std::string>>& lines() const { return lines_; }
    std::vector<std::string> texts(Level level) const;
    void record(Level level, std::string text) { lines_.emplace_back(level, std::move(text)); }

private:
    std::vector<std::pair<Level, std::string>> lines_;
};

}  // namespace vexor_python_dependencies::support::log

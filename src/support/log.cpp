/*
 * Every message passes through write, which masks URL passwords, then hands the text to the active
 * Capture if one exists, else to a stderr logger built on first use. The logger's threshold comes
 * from VEXOR_LOG_LEVEL. A Capture becomes active when constructed, and stops being active at its
 * destruction only if no later Capture took over.
 */
#include "support/log.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "support/secrets.hpp"

namespace vexor_python_dependencies::support::log {
namespace {

// Only the most recently constructed Capture receives messages; the log then prints nothing.
Capture* active_capture = nullptr;

spdlog::level::level_enum threshold_from_environment() {
    const char* value = std::getenv("VEXOR_LOG_LEVEL");
    // Any value other than "debug" or "error", "info" for one, gives warn.
    if (value == nullptr) return spdlog::level::warn;
    std::string_view v(value);
    if (v == "debug") return spdlog::level::debug;
    if (v == "error") return spdlog::level::err;
    return spdlog::level::warn;
}

spdlog::logger& logger() {
    static std::shared_ptr<spdlog::logger> instance = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_st>();
        auto made = std::make_shared<spdlog::logger>("vexor_python_dependencies", sink);
        made->set_pattern("%v");
        made->set_level(threshold_from_environment());
        // Flushing on debug, the lowest level used, writes out each message as soon as it is
        // logged.
        made->flush_on(spdlog::level::debug);
        return made;
    }();
    return *instance;
}

void write(Level level, const std::string& message) {
    // A log call never fails the operation that makes it.
    try {
        // Masked before capture as well, so captured texts never hold the password either.
        std::string safe = mask_url_passwords(message);
        if (active_capture != nullptr) {
            active_capture->record(level, std::move(safe));
            return;
        }
        switch (level) {
            case Level::debug:
                logger().debug(safe);
                break;
            case Level::warning:
                logger().warn(safe);
                break;
            case Level::error:
                logger().error(safe);
                break;
        }
    } catch (...) {}
}

}  // namespace

void debug(const std::string& message) {
    write(Level::debug, message);
}
void warning(const std::string& message) {
    write(Level::warning, message);
}
void error(const std::string& message) {
    write(Level::error, message);
}
void error(const std::string& message, const std::string& detail) {
    write(Level::error, detail.empty() ? message : message + " " + detail);
}

Capture::Capture() {
    active_capture = this;
}
Capture::~Capture() {
    // A replaced Capture leaves the newer one active; destroying the newer one restores no earlier
    // Capture.
    if (active_capture == this) active_capture = nullptr;
}

std::vector<std::string> Capture::texts(Level level) const {
    std::vector<std::string> out;
    for (const auto& [l, t] : lines_)
        if (l == level) out.push_back(t);
    return out;
}

}  // namespace vexor_python_dependencies::support::log

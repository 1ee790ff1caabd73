#include "support/output.hpp"

#include <cstdio>
#include <string>

#include "support/secrets.hpp"

namespace vexor_python_dependencies::support::output {
namespace {

// A failed write leaves the stream's error indicator set; flush() reports it.
void put(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

void line(std::string_view text) {
    // One piece, so that the line is never split around another writer's.
    std::string masked = mask_url_passwords(text);
    masked += '\n';
    put(stdout, masked);
    std::fflush(stdout);
}

void write(std::string_view text) {
    put(stdout, text);
}

void error_line(std::string_view text) {
    std::string with_end(text);
    with_end += '\n';
    error(with_end);
}

void error(std::string_view text) {
    std::fflush(stdout);
    put(stderr, mask_url_passwords(text));
}

bool flush() {
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace vexor_python_dependencies::support::output

// Whole-file reading, and the two ways the tool writes a file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace vexor_python_dependencies::support {

// Reads a source to its end (at most `limit` bytes) into `buffer`, from its
// start, and returns how many bytes it read. `read(destination, room)` reads at
// most `room` bytes and returns how many, 0 at the end, or a negative number
// when it fails, which ends the reading (the bytes before it are kept). The
// buffer grows as needed and never shrinks; its bytes past the size read are
// left over, so that one buffer reused from file to file is allocated once.
template <typename Read>
std::size_t read_all(std::string& buffer, Read read, std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    // Most files read so are metadata files of a few kilobytes.
    constexpr std::size_t FIRST_SIZE = 16384;
    std::size_t size = 0;
    while (size < limit) {
        if (size == buffer.size()) buffer.resize(std::min(std::max(2 * buffer.size(), FIRST_SIZE), limit));
        const auto n = read(buffer.data() + size, std::min(buffer.size(), limit) - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    return size;
}

// What read_to_end read: the bytes buffer[0, size), and 0 or the errno of the
// read that failed (the bytes before it are kept).
struct ReadResult {
    std::size_t size = 0;
    int error = 0;
};

// read_all of the open file `fd`, retrying a read that a signal interrupts.
// The caller keeps `fd` and closes it.
ReadResult read_to_end(int fd, std::string& buffer, std::size_t limit = std::numeric_limits<std::size_t>::max());

// The whole content of a regular file. FileSystemError naming the path when it
// is missing, a folder, or unreadable.
std::string read_file(const std::filesystem::path& path);
// As read_file, and the bytes must be valid UTF-8 (FileSystemError otherwise).
std::string read_text_file(const std::filesystem::path& path);

// Writes `content` as opening `path` for writing and writing it whole would:
// links followed (a missing target of a link is created), permission checked
// on the file as open checks it, a device or FIFO written directly, owner, mode
// and hard links kept. A regular file with one link, in a folder that can be
// written, gets its new content in one step instead (a new file renamed over
// it, owner and mode carried over), unless owner or mode cannot be kept that
// way. A file that does not exist yet appears whole under its name.
// FileSystemError naming `path` on any failure, a write error included.
void write_file(const std::filesystem::path& path, std::string_view content);

// Gives the file at `path` (the target of a link, when it is one) the new
// content in one step: a new file in the same folder, with the file's owner and
// mode, renamed over it, so that it holds either its former content or the
// whole new one. FileSystemError (naming `path`) when that cannot be done; the
// file then keeps its former content.
void replace_file_content(const std::filesystem::path& path, std::string_view content);

}  // namespace vexor_python_dependencies::support

// Whole-file reading and crash-safe replacement of a file's content.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vexor_python_dependencies::support {

// The whole content of a regular file. FileSystemError naming the path when it
// is missing, a folder, or unreadable.
std::string read_file(const std::filesystem::path& path);
// As read_file, and the bytes must be valid UTF-8 (FileSystemError otherwise).
std::string read_text_file(const std::filesystem::path& path);

// Writes `content` to a new file in the folder of `path`, flushes it, and
// renames it over `path`, so that `path` holds either its former content or the
// whole new one. On failure the partial file is removed and FileSystemError
// (naming `path`) is thrown.
void replace_file_content(const std::filesystem::path& path, std::string_view content);

}  // namespace vexor_python_dependencies::support

// A folder of a test's own under the temporary folder, removed with all it
// holds when the test ends (also when the test took permissions away below it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace test_temp {

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vpd-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder() {
        open_up(path_);
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

    const std::filesystem::path& path() const { return path_; }

    // Writes `content` to the file at `relative`, making its folders first;
    // its path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

private:
    // Gives the owner every permission on `folder` and the folders below it,
    // so that all of it can be removed.
    static void open_up(const std::filesystem::path& folder) {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_directory(error) && !it->is_symlink(error)) open_up(it->path());
    }

    std::filesystem::path path_;
};

// The fixture of tests that each work in a folder of their own, `root_`.
class TempFolderTest : public ::testing::Test {
protected:
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
        return folder_.write(relative, content);
    }

    Folder folder_;
    const std::filesystem::path root_ = folder_.path();
};

}  // namespace test_temp

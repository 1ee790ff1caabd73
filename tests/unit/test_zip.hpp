// Zip archives made for a test with libzip, which the tests that include this
// link (the tool itself loads libzip only when it meets an archive).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

namespace test_zip {

struct Entry {
    std::string name;  // a name ending in "/" is a folder entry
    std::string content = "";
    bool deflate = true;
};

// Writes an archive at `path` holding `entries`, in that order in its central
// directory.
inline void write(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open " << path << ": " << error;
    for (const Entry& entry : entries) {
        zip_int64_t index;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
        } else {
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            ASSERT_NE(source, nullptr);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
            if (index >= 0)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                         entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

}  // namespace test_zip

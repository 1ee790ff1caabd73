/*
 * Tests for ZipArchive that build small archives with test_zip::write in a temporary folder, open
 * them by file descriptor, and check the results. The tests cover the order of names from names(),
 * exact matching in find(), and whole reads of stored, deflated, empty, large and binary entries
 * into a reused buffer. They also cover how names with and without the UTF-8 flag are decoded, and
 * the GeneralError message for each kind of damaged archive or entry.
 */
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python_env/zip_archive.hpp"
#include "support/errors.hpp"
#include "temp_folder.hpp"
#include "test_zip.hpp"

namespace pe = vexor_python_dependencies::python_env;
namespace fs = std::filesystem;
using vexor_python_dependencies::support::GeneralError;
using Strings = std::vector<std::string>;

namespace {

// Fixture whose helpers write archives under root_, open them, and copy raw bytes in and out of
// files.
class Archives : public test_temp::TempFolderTest {
protected:
    fs::path make(const std::string& name, const std::vector<test_zip::Entry>& entries) {
        fs::path path = root_ / name;
        test_zip::write(path, entries);
        return path;
    }
    static pe::ZipArchive open(const fs::path& path) {
        // A failed open throws runtime_error rather than GeneralError, so failure() does not catch
        // it and it stops the test instead of passing as a message.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open " + path.string());
        return pe::ZipArchive(fd);
    }
    static std::string bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void put(const fs::path& path, const std::string& content) {
        // Truncation matters because several cases reuse one path, and a shorter case must not
        // keep the tail of a longer one.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }
    // The failure of opening the archive at `path`, or of reading its entry
    // `entry` when it opens.
    static std::string failure(const fs::path& path, const std::string& entry) {
        try {
            pe::ZipArchive archive = open(path);
            std::string buffer;
            auto index = archive.find(entry);
            // A missing entry gets its own message, so it can't be mistaken for an archive error
            // or for success.
            if (!index) return "no entry " + entry;
            archive.read(*index, buffer);
        } catch (const GeneralError& e) {
            return e.what();
        }
        // Reached only when both the open and the read succeeded.
        return "none";
    }
};

}  // namespace

TEST_F(Archives, NamesComeInCentralDirectoryOrder) {
    auto archive = open(make("a.zip", {{"zeta-1.dist-info/METADATA", "Name: zeta\n"},
                                       {"alpha/"},
                                       {"alpha/__init__.py"},
                                       {"EGG-INFO/PKG-INFO", "Name: e\n"},
                                       {"beta-1.dist-info/METADATA", "Name: beta\n"}}));
    EXPECT_EQ(archive.names(), (Strings{"zeta-1.dist-info/METADATA", "alpha/", "alpha/__init__.py", "EGG-INFO/PKG-INFO",
                                        "beta-1.dist-info/METADATA"}));
    // The index is the position in central directory order, so "alpha/", the second entry written,
    // is 1.
    EXPECT_EQ(archive.find("alpha/"), 1u);
    EXPECT_EQ(archive.find("beta-1.dist-info/METADATA"), 4u);
    // Exact names only: no folder without its "/", no other case.
    for (const char* absent : {"alpha", "beta-1.dist-info", "egg-info/PKG-INFO", "", "zeta-1.dist-info/METADATA/"})
        EXPECT_EQ(archive.find(absent), std::nullopt) << absent;
}

TEST_F(Archives, EntriesReadWhole) {
    std::string large;
    // Lines are appended until the text passes 100000 bytes.
    for (int i = 0; large.size() < 100000; ++i) large += "Requires-Dist: package-" + std::to_string(i) + "\n";
    // The explicit length keeps the leading zero byte from cutting the string short.
    const std::string binary("\x00\xFF\x01PK\x03\x04", 8);
    struct Case {
        std::string name, content;
        bool deflate;
    };
    const std::vector<Case> cases = {
        {"stored", "Name: stored\n", false},
        {"deflated", "Name: deflated\n", true},
        {"empty stored", "", false},
        {"empty deflated", "", true},
        {"larger than the first buffer, stored", large, false},
        {"larger than the first buffer, deflated", large, true},
        {"binary", binary, true},
    };
    std::vector<test_zip::Entry> entries;
    for (const Case& c : cases) entries.push_back({c.name, c.content, c.deflate});
    auto archive = open(make("a.zip", entries));
    // The buffer starts non-empty, so each check also shows that read replaces the old content
    // rather than appending to it.
    std::string buffer = "left over from before";
    // Index i matches case i because the entries were written in the same order as the cases.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(archive.read(i, buffer), cases[i].content) << cases[i].name;
}

TEST_F(Archives, NamesDecodedAsZipfileDecodesThem) {
    // Without the UTF-8 flag a name is CP437 (0x81 is u with diaeresis), as in
    // zipfile; with it, UTF-8.
    auto archive = open(make("a.zip", {{"caf\x81-1.dist-info/METADATA"}, {"caf\xC3\xA9-1.dist-info/METADATA"}}));
    // Both names come back as UTF-8: the first is converted from CP437, and the second is kept as
    // it was.
    EXPECT_EQ(archive.names(), (Strings{"caf\xC3\xBC-1.dist-info/METADATA", "caf\xC3\xA9-1.dist-info/METADATA"}));
}

TEST_F(Archives, BadArchivesAndEntriesFailWithLibzipsReason) {
    const std::string content = "Name: checked\nRequires-Dist: something-long-enough\n";
    const fs::path good = make("good.zip", {{"x-1.dist-info/METADATA", content, false}});
    const std::string whole = bytes(good);
    // Searching for the plain text works only because the entry is stored, not deflated.
    const std::size_t data = whole.find(content);
    ASSERT_NE(data, std::string::npos);

    struct Case {
        std::string name, bytes, message;
    };
    std::string flipped = whole;
    // Offset 6 is the 'c' of "checked", and the flip turns it into 'C'. The length stays the same,
    // so only the CRC check can notice.
    flipped[data + 6] ^= 0x20;  // the stored data no longer matches its CRC
    for (const Case& c : std::vector<Case>{
             {"not a zip archive", "Name: a text file\n", "Not a zip archive"},
             {"empty file", "", "Not a zip archive"},
             {"cut before its central directory", whole.substr(0, data + 10), "Not a zip archive"},
             {"cut inside its end record", whole.substr(0, whole.size() - 5), "Not a zip archive"},
             {"data that fails its check", flipped, "CRC error"},
         }) {
        // Each case overwrites the same file before it is checked.
        const fs::path path = root_ / "bad.zip";
        put(path, c.bytes);
        EXPECT_EQ(failure(path, "x-1.dist-info/METADATA"), c.message) << c.name;
    }
    // The undamaged archive reads without error, so each failure above comes from its own damage.
    EXPECT_EQ(failure(good, "x-1.dist-info/METADATA"), "none");
}

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/log.hpp"
#include "support/path.hpp"
#include "support/process.hpp"
#include "support/secrets.hpp"
#include "temp_folder.hpp"

namespace vpd = vexor_python_dependencies::support;
namespace fs = std::filesystem;

TEST(Path, TextFormNameAndParentArePurePosix) {
    struct Case {
        std::string in, text, name, parent;
    };
    for (const Case& c : std::vector<Case>{
             {"./requirements.in", "requirements.in", "requirements.in", "."},
             {"out//pinned.txt", "out/pinned.txt", "pinned.txt", "out"},
             {"out/", "out", "out", "."},
             {"", ".", "", "."},
             {"a/./../b", "a/../b", "b", "a/.."},
             {"/", "/", "", "/"},
             {"///x", "/x", "x", "/"},
             {"//x", "//x", "x", "//"},
         }) {
        EXPECT_EQ(vpd::path_text(c.in), c.text) << c.in;
        EXPECT_EQ(vpd::path_name(c.in), c.name) << c.in;
        EXPECT_EQ(vpd::path_text(vpd::path_parent(c.in)), c.parent) << c.in;
    }
    EXPECT_EQ(vpd::path_text(vpd::path_join("out/", "pinned.txt")), "out/pinned.txt");
    EXPECT_EQ(vpd::path_text(vpd::path_join("out", "/tmp/p.txt")), "/tmp/p.txt");
    EXPECT_EQ(vpd::path_text(vpd::path_join(".", "")), ".");
    EXPECT_TRUE(vpd::path_equal("./a//b/", "a/b"));
    EXPECT_FALSE(vpd::path_equal("a", "/a"));
}

TEST(Secrets, OnlyThePasswordOfAUrlIsMasked) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"see https://user:pw@host/simple now", "see https://user:****@host/simple now"},
             {"https://host/simple", "https://host/simple"},
             {"https://user@host/simple", "https://user@host/simple"},
             {"https://user:@host/simple", "https://user:@host/simple"},           // nothing secret
             {"https://u:a@b@host:8443/x?y#z", "https://u:****@host:8443/x?y#z"},  // the last "@" ends it
             {"https://u:p@h/a https://v:q@k/b", "https://u:****@h/a https://v:****@k/b"},
             {"'http://u:p@h'", "'http://u:****@h'"},
             {"git+https://u:tok@h/r.git@v1", "git+https://u:****@h/r.git@v1"},
             {"://u:p@h", "://u:p@h"},  // no scheme, no URL
             {"Generating resolved.txt from in.txt", "Generating resolved.txt from in.txt"},
             {"a:b@c", "a:b@c"},
             {std::string("x\0https://u:p@h", 15), std::string("x\0https://u:****@h", 18)},
         })
        EXPECT_EQ(vpd::mask_url_passwords(c.in), c.out) << c.in;
    vpd::log::Capture capture;
    vpd::log::error("failed https://u:s3cr3t-Pa55@h/p");
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].second, "failed https://u:****@h/p");
}

class Files : public ::testing::Test {
protected:
    test_temp::Folder folder;
    const fs::path dir = folder.path();
};

TEST_F(Files, ReplaceKeepsFormerContentWhenItCannotWrite) {
    fs::path target = dir / "pinned.txt";
    vpd::replace_file_content(target, "a==1\n");
    vpd::replace_file_content(target, "b==2\n");
    EXPECT_EQ(vpd::read_file(target), "b==2\n");
    // A target that is a folder cannot be replaced; nothing is left behind.
    fs::create_directories(dir / "folder");
    EXPECT_THROW(vpd::replace_file_content(dir / "folder", "x"), vpd::FileSystemError);
    EXPECT_THROW(vpd::replace_file_content(dir / "missing" / "f.txt", "x"), vpd::FileSystemError);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    EXPECT_EQ(entries, 2u);
    EXPECT_THROW(vpd::read_file(dir / "folder"), vpd::FileSystemError);
    EXPECT_THROW(vpd::read_file(dir / "nothing"), vpd::FileSystemError);
    std::ofstream(dir / "bad.txt") << "\xff\xfe";
    EXPECT_THROW(vpd::read_text_file(dir / "bad.txt"), vpd::FileSystemError);
}

TEST_F(Files, ReadToEndReusesItsBufferAndStopsAtTheLimit) {
    const std::string big(100000, 'x');
    std::ofstream(dir / "big.txt") << big;
    std::ofstream(dir / "small.txt") << "small";
    std::string buffer;
    const auto read = [&](const char* name, std::size_t limit) {
        const int fd = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
        const vpd::ReadResult result = vpd::read_to_end(fd, buffer, limit);
        ::close(fd);
        EXPECT_EQ(result.error, 0);
        return std::string(buffer, 0, result.size);
    };
    EXPECT_EQ(read("big.txt", SIZE_MAX), big);
    const std::size_t grown = buffer.size();
    EXPECT_EQ(read("small.txt", SIZE_MAX), "small");
    EXPECT_EQ(buffer.size(), grown);
    EXPECT_EQ(read("big.txt", 10), std::string(10, 'x'));
    EXPECT_EQ(vpd::read_to_end(-1, buffer).error, EBADF);
}

TEST(Process, StatusSignalCaptureAndMissingProgram) {
    EXPECT_EQ(vpd::run_process({"sh", "-c", "exit 3"}).exit_status, 3);
    auto killed = vpd::run_process({"sh", "-c", "kill -TERM $$"});
    EXPECT_FALSE(killed.exit_status.has_value());
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_EQ(vpd::run_process({"printf", "a b"}, vpd::Output::capture).captured, "a b");
    EXPECT_TRUE(
        vpd::run_process({"sh", "-c", "echo hidden; echo hidden >&2"}, vpd::Output::discard, vpd::Output::discard)
            .succeeded());
    try {
        vpd::run_process({"/nonexistent/python"});
        FAIL() << "no error";
    } catch (const vpd::GeneralError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot run /nonexistent/python: ", 0), 0u) << e.what();
    }
}

TEST(Process, NullInputEnvironmentAndCaptureLimit) {
    vpd::ProcessOptions options;
    options.standard_output = vpd::Output::capture;
    options.null_input = true;
    options.environment = {"VPD_ONE=1", "HOME=/elsewhere"};
    auto result = vpd::run_process({"sh", "-c", "readlink /proc/self/fd/0; echo $VPD_ONE $HOME"}, options);
    EXPECT_EQ(result.captured, "/dev/null\n1 /elsewhere\n");
    // The rest of the environment is the tool's own.
    options.environment = {"VPD_ONE=1"};
    EXPECT_EQ(vpd::run_process({"sh", "-c", "echo $PATH"}, options).captured, std::string(std::getenv("PATH")) + "\n");

    // Output past the limit stops the child instead of filling the memory.
    options.environment.clear();
    options.capture_limit = 1 << 20;
    result = vpd::run_process({"yes", "x"}, options);
    EXPECT_TRUE(result.over_limit);
    EXPECT_EQ(result.captured.size(), std::size_t{1} << 20);
    EXPECT_EQ(result.signal, SIGKILL);
    result = vpd::run_process({"printf", "small"}, options);
    EXPECT_FALSE(result.over_limit);
    EXPECT_EQ(result.captured, "small");
}

TEST(Process, StartedChildRunsWhileTheCallerWorksAndIsAlwaysReaped) {
    // The child succeeds only once the caller has made the file it waits for
    // (it gives up after ten seconds), which the caller does after starting it.
    const test_temp::Folder folder;
    const std::filesystem::path flag = folder.path() / "go";
    auto running = vpd::start_process(
        {"sh", "-c",
         "i=0; while [ ! -e \"$1\" ]; do i=$((i+1)); [ $i -gt 1000 ] && exit 1; sleep 0.01; done; printf started", "sh",
         flag.string()},
        vpd::Output::capture);
    std::ofstream(flag) << "";
    auto result = running.finish();
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.captured, "started");
    EXPECT_THROW(running.finish(), vpd::GeneralError);

    // Dropped without finish: waited for, so no child (and no zombie) is left.
    { auto dropped = vpd::start_process({"sh", "-c", "echo unread"}, vpd::Output::capture); }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

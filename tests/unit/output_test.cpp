#include <cstdio>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "support/output.hpp"

namespace output = vexor_python_dependencies::support::output;

namespace {

// Standard output and standard error both go to one file while a test runs, as
// they do when a user sends both to one log; the file then shows the order in
// which the two streams received their bytes.
class SharedStreams : public ::testing::Test {
protected:
    void SetUp() override {
        std::fflush(stdout);
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        redirect(::fileno(file_));
    }

    void TearDown() override {
        std::fflush(stdout);
        // What a failed write left behind must not reach the test's own output.
        __fpurge(stdout);
        std::clearerr(stdout);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
        std::fclose(file_);
    }

    static void redirect(int fd) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
    }

    // Everything that has reached the file, without flushing anything first.
    std::string received() const {
        std::string text;
        char buffer[256];
        ::lseek(::fileno(file_), 0, SEEK_SET);
        for (ssize_t n; (n = ::read(::fileno(file_), buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    std::FILE* file_ = nullptr;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

const std::string URL = "https://user:Secret1@h.example/simple";
const std::string MASKED = "https://user:****@h.example/simple";

}  // namespace

TEST_F(SharedStreams, LinesAreMaskedAndSentAtOnceTheListingIsVerbatimAndBuffered) {
    output::line("Generating from " + URL);
    EXPECT_EQ(received(), "Generating from " + MASKED + "\n");

    output::write("- " + URL + "\n");
    EXPECT_EQ(received(), "Generating from " + MASKED + "\n") << "the listing went out unbuffered";
    EXPECT_TRUE(output::flush());
    EXPECT_EQ(received(), "Generating from " + MASKED + "\n- " + URL + "\n");
}

TEST_F(SharedStreams, StandardErrorComesAfterWhatStandardOutputHolds) {
    // No line break: even a line-buffered standard output still holds it.
    output::write("group");
    output::error_line("Error: " + URL);
    output::write("\n");
    output::error("usage\n" + URL + "\n");
    EXPECT_TRUE(output::flush());
    EXPECT_EQ(received(), "groupError: " + MASKED + "\n\nusage\n" + MASKED + "\n");
}

TEST_F(SharedStreams, OutputThatNeverArrivedIsReportedByEveryLaterFlush) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    ::dup2(full, STDOUT_FILENO);
    ::close(full);
    output::line("Generating groups from pinned.txt");
    EXPECT_FALSE(output::flush());
    // A later flush with nothing left to send still reports the lost line.
    EXPECT_FALSE(output::flush());
}

#include "support/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/errors.hpp"
#include "support/path.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::support {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw FileSystemError(what + " " + path_text(path) + ": " + std::strerror(err));
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        fail("cannot read", path, err);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail("cannot read", path, EISDIR);
    }
    std::string content;
    if (S_ISREG(st.st_mode) && st.st_size > 0) content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            fail("cannot read", path, err);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

std::string read_text_file(const std::filesystem::path& path) {
    std::string content = read_file(path);
    if (!is_valid_utf8(content))
        throw FileSystemError("cannot decode " + path_text(path) + ": not valid UTF-8");
    return content;
}

void replace_file_content(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::path folder = path_parent(path);
    std::string tmpl = path_text(path_join(folder, "." + path_name(path) + ".tmp-XXXXXX"));
    std::string name = tmpl;
    int fd = ::mkstemp(name.data());
    if (fd < 0) fail("cannot write", path, errno);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(name.c_str());
        fail("cannot write", path, err);
    };
    // Keep the permissions of the file being replaced; a new file gets 0644
    // less the umask, as an ordinary write would create it.
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) abandon(EISDIR);
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0) abandon(errno);
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) abandon(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(name.c_str());
        fail("cannot write", path, err);
    }
    if (::rename(name.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(name.c_str());
        fail("cannot replace", path, err);
    }
}

}  // namespace vexor_python_dependencies::support

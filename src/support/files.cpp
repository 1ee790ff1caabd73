#include "support/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "support/errors.hpp"
#include "support/path.hpp"
#include "support/signals.hpp"
#include "support/text.hpp"

namespace vexor_python_dependencies::support {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw FileSystemError(what + " " + path_text(path) + ": " + std::strerror(err));
}

}  // namespace

ReadResult read_to_end(int fd, std::string& buffer, std::size_t limit) {
    ReadResult result;
    result.size = read_all(
        buffer,
        [&](char* destination, std::size_t room) {
            ssize_t n = 0;
            while ((n = ::read(fd, destination, room)) < 0 && errno == EINTR) {}
            if (n < 0) result.error = errno;
            return n;
        },
        limit);
    return result;
}

std::string read_file(const std::filesystem::path& path) {
    // The file system sees a path as Python's Path does: "" is ".".
    int fd = ::open(path_text(path).c_str(), O_RDONLY | O_CLOEXEC);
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
    // Room for a regular file's bytes and the read that finds its end.
    std::string content;
    if (S_ISREG(st.st_mode) && st.st_size > 0) content.resize(static_cast<std::size_t>(st.st_size) + 1);
    const ReadResult read = read_to_end(fd, content);
    ::close(fd);
    if (read.error != 0) fail("cannot read", path, read.error);
    content.resize(read.size);
    return content;
}

std::string read_text_file(const std::filesystem::path& path) {
    std::string content = read_file(path);
    if (!is_valid_utf8(content)) throw FileSystemError("cannot decode " + path_text(path) + ": not valid UTF-8");
    return content;
}

namespace {

// How an attempt to give a file new content through a new file went.
struct Attempt {
    enum Outcome {
        done,
        refused,  // the folder cannot be written, or owner or mode cannot be kept so
        failed,
    } outcome;
    int error = 0;
};

bool refusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

int write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The new content while it has no name yet: an O_TMPFILE file, which nothing
// can leave behind; where the file system refuses those, a hidden named file
// that a signal ending the tool removes.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.empty()) ::unlink(name_.c_str());
    }

    // 0, or why it cannot be made.
    int make(const std::string& folder, const std::string& base_name) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR) return errno;
        std::string name = path_text(path_join(folder, "." + base_name + ".tmp-XXXXXX"));
        {
            signals::Block block;  // made and registered with no signal between
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ < 0) return errno;
            name_ = name;
            guard_ = std::make_unique<signals::RemoveOnSignal>(name_);
        }
        mode_t mask = ::umask(0);
        ::umask(mask);
        return ::fchmod(fd_, 0666 & ~mask) == 0 ? 0 : errno;
    }

    int fd() const { return fd_; }

    // Gives the file the name `target`: straight when nothing bears it yet,
    // else through a fresh hidden name renamed over it. The signals are held
    // back across the two steps, so no hidden name is left behind.
    int publish(const std::string& target, bool replacing) {
        if (!name_.empty()) {
            signals::Block block;
            if (::rename(name_.c_str(), target.c_str()) != 0) return errno;
            guard_.reset();
            name_.clear();
            return 0;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (!replacing) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
            if (errno != EEXIST) return errno;
            // Made by someone else meanwhile: replaced as any other file.
        }
        const std::string folder = path_text(path_parent(target));
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[17];
            std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
            const std::string hidden = path_text(path_join(folder, "." + path_name(target) + ".tmp-" + suffix));
            signals::Block block;
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST) continue;
                return errno;
            }
            if (::rename(hidden.c_str(), target.c_str()) != 0) {
                const int error = errno;
                ::unlink(hidden.c_str());
                return error;
            }
            return 0;
        }
        return EEXIST;
    }

private:
    int fd_ = -1;
    std::string name_;
    std::unique_ptr<signals::RemoveOnSignal> guard_;
};

// Writes `content` to a new file in the folder of `target` and gives it that
// name, with the owner and mode of `former` (the file replaced, if any).
Attempt give_new_content(const std::string& target, const struct stat* former, std::string_view content) {
    TempFile temp;
    if (int error = temp.make(path_text(path_parent(target)), path_name(target)))
        return {refusal(error) && former != nullptr ? Attempt::refused : Attempt::failed, error};
    if (former != nullptr) {
        struct stat made {};
        if (::fstat(temp.fd(), &made) != 0) return {Attempt::failed, errno};
        if ((made.st_uid != former->st_uid || made.st_gid != former->st_gid) &&
            ::fchown(temp.fd(), former->st_uid, former->st_gid) != 0)
            return {Attempt::refused, errno};
        if (::fchmod(temp.fd(), former->st_mode & 07777) != 0) return {Attempt::refused, errno};
    }
    if (int error = write_all(temp.fd(), content)) return {Attempt::failed, error};
    if (::fsync(temp.fd()) != 0) return {Attempt::failed, errno};
    if (int error = temp.publish(target, former != nullptr))
        return {refusal(error) && former != nullptr ? Attempt::refused : Attempt::failed, error};
    return {Attempt::done};
}

// The file a descriptor is open on (a link's target), or "" when the system
// cannot say.
std::string opened_path(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    std::string target(4096, '\0');
    ssize_t n = ::readlink(self.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) == target.size() || target[0] != '/') return {};
    target.resize(static_cast<std::size_t>(n));
    if (target.ends_with(" (deleted)")) return {};
    return target;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd_;
};

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view content) {
    const std::string name = path_text(path);
    int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        struct stat link {};
        if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // A dangling link: its target is made, as opening it would make it.
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        } else {
            Attempt attempt = give_new_content(name, nullptr, content);
            if (attempt.outcome != Attempt::done) fail("cannot write", path, attempt.error);
            return;
        }
    }
    if (fd < 0) fail("cannot write", path, errno);
    Descriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("cannot write", path, errno);
    const bool regular = S_ISREG(st.st_mode);
    if (regular && st.st_nlink == 1) {
        const std::string target = opened_path(fd);
        if (!target.empty()) {
            Attempt attempt = give_new_content(target, &st, content);
            if (attempt.outcome == Attempt::done) return;
            if (attempt.outcome == Attempt::failed) fail("cannot write", path, attempt.error);
        }
    }
    // In place, as writing the opened file would: hard links, owner and mode
    // stay, and a device or FIFO takes the bytes as they come.
    if (regular && ::ftruncate(fd, 0) != 0) fail("cannot write", path, errno);
    if (int error = write_all(fd, content)) fail("cannot write", path, error);
    if (regular && ::fsync(fd) != 0) fail("cannot write", path, errno);
    if (int error = file.close()) fail("cannot write", path, error);
}

void replace_file_content(const std::filesystem::path& path, std::string_view content) {
    std::string target;
    struct stat st {};
    const struct stat* former = nullptr;
    const std::string name = path_text(path);
    if (char* real = ::realpath(name.c_str(), nullptr)) {
        target = real;
        std::free(real);
        if (::stat(target.c_str(), &st) != 0) fail("cannot replace", path, errno);
        if (S_ISDIR(st.st_mode)) fail("cannot replace", path, EISDIR);
        former = &st;
    } else {
        const int error = errno;
        struct stat link {};
        // Only a file that is missing itself is made new (not a link's target).
        if (error != ENOENT || (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            fail("cannot replace", path, error);
        target = name;
    }
    Attempt attempt = give_new_content(target, former, content);
    if (attempt.outcome != Attempt::done) fail("cannot replace", path, attempt.error);
}

}  // namespace vexor_python_dependencies::support

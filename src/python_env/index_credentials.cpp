#include "python_env/index_credentials.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/signals.hpp"
#include "support/text.hpp"
#include "support/url.hpp"

namespace vexor_python_dependencies::python_env {
namespace {

using support::hex_digit_value;
using support::InvalidValueError;

struct Composed {
    std::string url;
    std::string host;
    std::string user;
    std::string password;
};

std::vector<Composed>& composed_urls() {
    static std::vector<Composed> urls;
    return urls;
}

// urllib.parse.unquote: "%XX" escapes in each run of ASCII characters become
// bytes, read as UTF-8; everything else stays. None where the bytes (escaped or
// given) are not UTF-8: Python would read U+FFFD there, which pip cannot send.
std::optional<std::string> unquote(std::string_view text) {
    if (!support::is_valid_utf8(text)) return std::nullopt;
    std::string out;
    std::string run;  // the decoded bytes of the current ASCII run
    auto flush = [&] {
        bool valid = support::is_valid_utf8(run);
        out += run;
        run.clear();
        return valid;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (!flush()) return std::nullopt;
            out += c;
        } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            run += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            run += c;
        }
    }
    if (!flush()) return std::nullopt;
    return out;
}

// urllib's hostname of a netloc without user information: brackets and port
// dropped, lower case (a scoped address keeps its zone as written).
std::string host_name(std::string_view host_and_port) {
    std::string_view name;
    if (std::size_t open = host_and_port.find('['); open != std::string_view::npos) {
        std::string_view bracketed = host_and_port.substr(open + 1);
        name = bracketed.substr(0, bracketed.find(']'));
    } else {
        name = host_and_port.substr(0, host_and_port.find(':'));
    }
    std::size_t zone = name.find('%');
    if (zone == std::string_view::npos) return support::lower(name);
    return support::lower(name.substr(0, zone)) + std::string(name.substr(zone));
}

// A value every Python reads alike when written bare: printable ASCII without
// blanks, without "\" (an escape for 3.11 and later) and not opening with a
// quote (a quoted token for them).
bool bare(std::string_view value) {
    if (value.empty() || value.front() == '"') return false;
    for (char c : value)
        if (c <= 0x20 || c >= 0x7f || c == '\\') return false;
    return true;
}

std::string quote(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Each code point at most U+00FF: requests encodes credentials as Latin-1.
bool latin1(std::string_view value) {
    for (std::size_t i = 0; i < value.size();)
        if (support::decode_utf8(value, i) > 0xFF) return false;
    return true;
}

// Python 3.11 and later read quoted netrc tokens; older ones none.
bool reads_quotes(const std::string& version) {
    std::vector<std::string> parts = support::split(version, ".");
    if (parts.size() < 2) return false;
    char* end = nullptr;
    long major = std::strtol(parts[0].c_str(), &end, 10);
    if (*end != '\0' || parts[0].empty()) return false;
    long minor = std::strtol(parts[1].c_str(), &end, 10);
    if (*end != '\0' || parts[1].empty()) return false;
    return major > 3 || (major == 3 && minor >= 11);
}

// The user's own netrc as pip finds it: $NETRC, else ~/.netrc, else ~/_netrc.
std::string users_netrc() {
    std::vector<std::string> candidates;
    if (const char* named = std::getenv("NETRC")) {
        candidates.emplace_back(named);
    } else if (const char* home = std::getenv("HOME")) {
        candidates.push_back(std::string(home) + "/.netrc");
        candidates.push_back(std::string(home) + "/_netrc");
    }
    for (const auto& candidate : candidates) {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) != 0) continue;
        // One pip cannot read makes it skip netrc files altogether; copying
        // nothing of it keeps that.
        try {
            return support::read_file(candidate);
        } catch (const support::Error&) {
            return {};
        }
    }
    return {};
}

// A value as pip would send it, for telling two values apart ("a%2Fb" and
// "a/b" are one); one that cannot be sent stays as written.
std::string sent_form(const std::string& value) {
    return unquote(value).value_or(value);
}

[[noreturn]] void refuse(const UrlCredentials& credentials, const char* what, const std::string& why) {
    throw InvalidValueError("The " + std::string(what) + " of the index " + credentials.bare_url + " " + why);
}

}  // namespace

void remember_composed_url(std::string url, std::string host, std::string user, std::string password) {
    composed_urls().push_back({std::move(url), std::move(host), std::move(user), std::move(password)});
}

std::optional<UrlCredentials> url_credentials(std::string_view url) {
    for (const Composed& composed : composed_urls()) {
        if (composed.url != url) continue;
        if (composed.password.empty()) return std::nullopt;
        // The composed URL is scheme "://" user ":" password "@" host path.
        std::size_t begin = composed.url.find("://") + 3;
        std::size_t path = begin + composed.user.size() + 1 + composed.password.size() + 1 + composed.host.size();
        UrlCredentials credentials;
        credentials.bare_url = composed.url.substr(0, begin) + composed.host + composed.url.substr(path);
        credentials.machine = host_name(composed.host);
        credentials.user = composed.user;
        credentials.password = composed.password;
        return credentials;
    }
    // As urllib.parse.urlsplit finds the network location, and pip its user
    // information.
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || !support::is_scheme(url.substr(0, colon)) ||
        url.substr(colon + 1, 2) != "//")
        return std::nullopt;
    const std::size_t begin = colon + 3;
    std::size_t end = url.find_first_of("/?#", begin);
    if (end == std::string_view::npos) end = url.size();
    const std::string_view netloc = url.substr(begin, end - begin);
    const std::size_t at = netloc.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view user_information = netloc.substr(0, at);
    const std::size_t separator = user_information.find(':');
    if (separator == std::string_view::npos || separator + 1 == user_information.size()) return std::nullopt;
    UrlCredentials credentials;
    credentials.bare_url =
        std::string(url.substr(0, begin)) + std::string(netloc.substr(at + 1)) + std::string(url.substr(end));
    credentials.machine = host_name(netloc.substr(at + 1));
    credentials.user = std::string(user_information.substr(0, separator));
    credentials.password = std::string(user_information.substr(separator + 1));
    return credentials;
}

namespace {

// `quoting` says, when first asked, whether the reading Python takes quoted
// values.
std::string entry_text(const UrlCredentials& credentials, const std::function<bool()>& quoting) {
    auto value = [&](const std::string& raw, const char* what, bool sent) {
        std::optional<std::string> decoded = sent ? unquote(raw) : std::optional<std::string>(raw);
        if (!decoded || (sent && !latin1(*decoded)))
            refuse(credentials, what, "holds a character above U+00FF, which pip cannot send");
        if (bare(*decoded)) return *decoded;
        if (!quoting())
            refuse(credentials, what,
                   "cannot be written to a netrc file that the target's Python reads (before 3.11): "
                   "it is empty, or holds a blank, a control character, a backslash, a leading quote or a "
                   "character outside ASCII");
        return quote(*decoded);
    };
    if (credentials.machine.empty()) refuse(credentials, "URL", "names no host");
    std::string entry = "machine " + value(credentials.machine, "host name", false) + "\n";
    entry += "\tlogin " + value(credentials.user, "user name", true) + "\n";
    entry += "\tpassword " + value(credentials.password, "password", true) + "\n";
    return entry;
}

}  // namespace

std::string netrc_entry(const UrlCredentials& credentials, bool quoting) {
    return entry_text(credentials, [quoting] { return quoting; });
}

// The netrc file of one child, in a folder of its own.
class ChildCredentials::NetrcFile {
public:
    explicit NetrcFile(const std::string& text) {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/vexor-netrc-XXXXXX";
        {
            // Made and registered for removal with no signal between.
            support::signals::Block block;
            if (::mkdtemp(pattern.data()) == nullptr)
                throw support::FileSystemError("cannot make a folder for the netrc file: " +
                                               std::string(std::strerror(errno)));
            folder_ = pattern;
            folder_guard_ = std::make_unique<support::signals::RemoveOnSignal>(folder_);
            path_ = folder_ + "/netrc";
            file_guard_ = std::make_unique<support::signals::RemoveOnSignal>(path_);
        }
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) fail(errno);
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                int error = errno;
                ::close(fd);
                fail(error);
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0) fail(errno);
    }
    ~NetrcFile() {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail(int error) {
        throw support::FileSystemError("cannot write the netrc file " + path_ + ": " + std::strerror(error));
    }

    std::string folder_;
    std::string path_;
    // Declared after the paths, so released before the files go (in the
    // destructor, which runs first).
    std::unique_ptr<support::signals::RemoveOnSignal> folder_guard_;
    std::unique_ptr<support::signals::RemoveOnSignal> file_guard_;
};

ChildCredentials::ChildCredentials(const std::vector<std::string>& argv,
                                   const std::function<std::string()>& python_version)
    : argv_(argv) {
    std::vector<UrlCredentials> found;
    for (std::size_t i = 0; i + 1 < argv_.size(); ++i) {
        if (argv_[i] != "--extra-index-url" && argv_[i] != "--index-url") continue;
        std::optional<UrlCredentials> credentials = url_credentials(argv_[i + 1]);
        if (!credentials) continue;
        argv_[i + 1] = credentials->bare_url;
        found.push_back(std::move(*credentials));
    }
    if (found.empty()) return;

    // One entry per host: netrc cannot tell two credentials of one host apart.
    std::map<std::string, const UrlCredentials*> by_machine;
    std::vector<const UrlCredentials*> entries;
    for (const UrlCredentials& credentials : found) {
        auto [it, fresh] = by_machine.emplace(credentials.machine, &credentials);
        if (fresh) {
            entries.push_back(&credentials);
        } else if (sent_form(it->second->user) != sent_form(credentials.user) ||
                   sent_form(it->second->password) != sent_form(credentials.password)) {
            throw InvalidValueError("The index URLs " + it->second->bare_url + " and " + credentials.bare_url +
                                    " name one host with different credentials, which a netrc file cannot hold");
        }
    }
    std::optional<bool> quoting;  // asked once, and only when needed
    auto reads_quoted_values = [&] {
        if (!quoting) quoting = reads_quotes(python_version());
        return *quoting;
    };
    std::string ours;
    for (const UrlCredentials* credentials : entries) ours += entry_text(*credentials, reads_quoted_values);
    // The user's entries first, then an empty line (which ends a macdef), then
    // ours, which win for their hosts as later entries do.
    std::string text = users_netrc();
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (!text.empty()) text += '\n';
    text += ours;
    netrc_ = std::make_unique<NetrcFile>(text);
}

ChildCredentials::~ChildCredentials() = default;

std::vector<std::string> ChildCredentials::environment() const {
    if (!netrc_) return {};
    return {"NETRC=" + netrc_->path()};
}

}  // namespace vexor_python_dependencies::python_env

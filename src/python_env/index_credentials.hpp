// Index credentials kept out of the argument lists of pip and pip-tools: every
// local user can read a process's argument list. A URL that carries a password
// reaches the child without its user information, and the credentials travel
// in a private netrc file named by that child's NETRC, which pip reads through
// its HTTP layer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexor_python_dependencies::python_env {

// Remembers the credentials of a URL the tool composed itself from settings, so
// that they are taken whole, never parsed back out of the URL text (which they
// may make ambiguous). `host` is the host part (with any port) the URL was
// composed with.
void remember_composed_url(std::string url, std::string host, std::string user, std::string password);

// The user and password of a URL as pip sends them: remembered ones as given,
// others split from the URL as pip splits them (at the last "@", then the first
// ":"), both decoded as urllib.parse.unquote decodes.
struct UrlCredentials {
    std::string bare_url;  // the URL without its user information
    std::string machine;   // the host name as pip looks it up in a netrc file
    std::string user;
    std::string password;
};
// None when the URL carries no password (absent or empty): such a URL holds no
// secret and is passed on as it is.
std::optional<UrlCredentials> url_credentials(std::string_view url);

// An argument list made fit for a child. Each URL after "--extra-index-url" or
// "--index-url" that carries a password is replaced by its bare form, and the
// credentials are written to a netrc file (mode 0600, in a folder of its own)
// after a copy of the user's own netrc, so that other hosts keep working and
// ours win. The file and its folder are removed when this is dropped, and when
// a signal ends the tool.
class ChildCredentials {
public:
    // `python_version` ("3.10") of the interpreter that will read the file is
    // asked only when a value cannot be written bare. Throws InvalidValueError,
    // before anything runs and without showing a value, when a value cannot be
    // sent (a character above U+00FF) or written for that Python, or when two
    // URLs name one host with different credentials.
    ChildCredentials(const std::vector<std::string>& argv, const std::function<std::string()>& python_version);
    ~ChildCredentials();
    ChildCredentials(const ChildCredentials&) = delete;
    ChildCredentials& operator=(const ChildCredentials&) = delete;

    const std::vector<std::string>& argv() const { return argv_; }
    // "NETRC=path" for the child, or nothing when no URL carries a password.
    std::vector<std::string> environment() const;

private:
    class NetrcFile;
    std::vector<std::string> argv_;
    std::unique_ptr<NetrcFile> netrc_;
};

// The netrc text of one machine entry, each value written bare where every
// Python reads it alike, else quoted for Python 3.11 and later (`quoting`
// false refuses such a value). Exposed for the tests.
std::string netrc_entry(const UrlCredentials& credentials, bool quoting);

}  // namespace vexor_python_dependencies::python_env

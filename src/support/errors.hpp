// Failure kinds of the tool. Each one is its own type so that callers (and the
// command line) can tell them apart; `kind()` is the name printed before the
// message when an error ends the process.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vexor_python_dependencies::support {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message), message_(message) {}
    virtual const char* kind() const noexcept = 0;
    // The whole message; what() stops at a NUL byte that an echoed input may hold.
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

#define VPD_DEFINE_ERROR(NAME, BASE)                                      \
    class NAME : public BASE {                                            \
    public:                                                               \
        explicit NAME(const std::string& message = "") : BASE(message) {} \
        const char* kind() const noexcept override { return #NAME; }      \
    };

// A bad value, with its message.
VPD_DEFINE_ERROR(InvalidValueError, Error)
// A map lookup of an absent key; the message is the key.
VPD_DEFINE_ERROR(MissingKeyError, Error)
// Opening, reading, writing or replacing a file.
VPD_DEFINE_ERROR(FileSystemError, Error)
// A record refused by its validation; the message names the field.
VPD_DEFINE_ERROR(ValidationError, Error)
// One of the release road's consistency checks; carries no message.
VPD_DEFINE_ERROR(ConsistencyCheckFailure, Error)
// No particular kind.
VPD_DEFINE_ERROR(GeneralError, Error)
// A command-line usage error of the tool's own (exit status 2), reported as
// the framework reports its own.
VPD_DEFINE_ERROR(UsageError, Error)

#undef VPD_DEFINE_ERROR

// How the compile command ends when it fails: carries its exit status, or none.
class ExitRequest : public std::exception {
public:
    explicit ExitRequest(std::optional<int> status) : status_(status) {}
    const std::optional<int>& status() const noexcept { return status_; }
    const char* what() const noexcept override { return "exit request"; }

private:
    std::optional<int> status_;
};

}  // namespace vexor_python_dependencies::support

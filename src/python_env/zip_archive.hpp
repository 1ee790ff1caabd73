// A zip archive read in place (a zipped egg, a wheel or zip on PYTHONPATH): the
// names of its entries as Python's zipfile lists them, and the bytes of one
// entry. libzip is loaded when the first archive is opened, so that a process
// whose path holds no zip archive does not pay for loading it and its
// dependencies.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/errors.hpp"

struct zip;

namespace vexor_python_dependencies::python_env {

class ZipArchive {
public:
    /// Opens the archive in `fd`, a regular file open for reading, which the
    /// archive takes over (it is closed on failure too). Throws GeneralError
    /// with libzip's reason when the file is no readable zip archive.
    explicit ZipArchive(int fd);
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    /// The entry names in central-directory order, duplicates included,
    /// decoded as zipfile decodes them (UTF-8 when the entry says so, else
    /// CP437) and given as UTF-8.
    const std::vector<std::string>& names() const { return names_; }

    /// The index of the entry called exactly `name` (the last one of that
    /// name, as zipfile opens it); none when there is none.
    std::optional<std::size_t> find(std::string_view name) const;

    /// The bytes of entry `index`, kept in `buffer` (reused from call to call)
    /// until the next call. Throws GeneralError with libzip's reason when they
    /// cannot be read or fail their check.
    std::string_view read(std::size_t index, std::string& buffer) const;

private:
    ::zip* archive_ = nullptr;
    std::vector<std::string> names_;
    std::unordered_map<std::string_view, std::size_t> by_name_;  // views into names_
};

}  // namespace vexor_python_dependencies::python_env

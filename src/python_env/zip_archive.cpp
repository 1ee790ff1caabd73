#include "python_env/zip_archive.hpp"

#include <dlfcn.h>
#include <unistd.h>
#include <variant>
#include <zip.h>

#include "support/files.hpp"

namespace vexor_python_dependencies::python_env {
namespace {

using support::GeneralError;

// The libzip functions used here (zip_NAME), taken from the library loaded at
// run time; their types come from its header, so a mismatch fails to compile.
// clang-format off
#define VPD_LIBZIP_FUNCTIONS(X)                                                                              \
    X(fdopen) X(discard) X(get_num_entries) X(get_name) X(strerror) X(fopen_index) X(fread) X(fclose)       \
        X(file_strerror) X(error_init_with_code) X(error_strerror) X(error_fini)
// clang-format on

struct Libzip {
#define VPD_MEMBER(NAME) decltype(&::zip_##NAME) NAME;
    VPD_LIBZIP_FUNCTIONS(VPD_MEMBER)
#undef VPD_MEMBER
};

// Linking libzip would load it and libcrypto at every start of the tool, which
// costs about as much as a tenth of reading a thousand distributions; most
// paths hold no zip archive.
std::variant<Libzip, std::string> load_libzip() {
    void* handle = ::dlopen(VPD_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return std::string("cannot load ") + VPD_LIBZIP_SONAME + ": " + ::dlerror();
    Libzip z{};
    std::string missing;
    auto symbol = [&]<typename F>(F& function, const char* name) {
        function = reinterpret_cast<F>(::dlsym(handle, name));
        if (function == nullptr) missing = name;
    };
#define VPD_LOAD(NAME) symbol(z.NAME, "zip_" #NAME);
    VPD_LIBZIP_FUNCTIONS(VPD_LOAD)
#undef VPD_LOAD
    if (!missing.empty()) return std::string(VPD_LIBZIP_SONAME) + " lacks " + missing;
    return z;
}

const Libzip& libzip() {
    // Loaded once and never unloaded: the handle lives as long as the process.
    static const std::variant<Libzip, std::string> loaded = load_libzip();
    if (const auto* error = std::get_if<std::string>(&loaded)) throw GeneralError(*error);
    return std::get<Libzip>(loaded);
}

#undef VPD_LIBZIP_FUNCTIONS

std::string error_text(const Libzip& z, int code) {
    zip_error_t error;
    z.error_init_with_code(&error, code);
    std::string text = z.error_strerror(&error);
    z.error_fini(&error);
    return text;
}

}  // namespace

ZipArchive::ZipArchive(int fd) {
    const Libzip* z = nullptr;
    try {
        z = &libzip();
    } catch (...) {
        ::close(fd);
        throw;
    }
    int code = 0;
    archive_ = z->fdopen(fd, ZIP_RDONLY, &code);
    if (archive_ == nullptr) {
        ::close(fd);  // still the caller's on failure
        throw GeneralError(error_text(*z, code));
    }
    const zip_int64_t count = z->get_num_entries(archive_, 0);
    names_.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (zip_int64_t i = 0; i < count; ++i) {
        // zipfile's decoding: UTF-8 when the entry's flag says so, else CP437,
        // whatever the bytes look like.
        const char* name = z->get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
        if (name == nullptr) {
            std::string reason = z->strerror(archive_);
            z->discard(archive_);
            throw GeneralError(reason);
        }
        names_.emplace_back(name);
    }
    by_name_.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) by_name_[names_[i]] = i;
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) libzip().discard(archive_);
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

std::string_view ZipArchive::read(std::size_t index, std::string& buffer) const {
    const Libzip& z = libzip();
    zip_file_t* file = z.fopen_index(archive_, index, 0);
    if (file == nullptr) throw GeneralError(z.strerror(archive_));
    bool failed = false;
    const std::size_t size = support::read_all(buffer, [&](char* destination, std::size_t room) {
        // The check of the entry's CRC fails the read that reaches its end.
        const zip_int64_t n = z.fread(file, destination, room);
        failed = n < 0;
        return n;
    });
    if (failed) {
        std::string reason = z.file_strerror(file);
        z.fclose(file);
        throw GeneralError(reason);
    }
    if (const int closed = z.fclose(file); closed != 0) throw GeneralError(error_text(z, closed));
    return std::string_view(buffer.data(), size);
}

}  // namespace vexor_python_dependencies::python_env

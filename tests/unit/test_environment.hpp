// Installed environments made for a test: small .dist-info folders written into
// a folder of the test's own and read as the tool reads the path list of an
// interpreter, in the marker environment of CPython 3.11 on Linux. A test
// makes as many as it needs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "python_env/installed.hpp"
#include "python_env/pep508.hpp"
#include "temp_folder.hpp"

namespace test_environment {

struct Distribution {
    std::string name;
    std::vector<std::string> requires_dist;  // one Requires-Dist header each (none: declares nothing)
    std::vector<std::string> provides_extra = {};
    // The .dist-info folder's name part when not the name escaped as wheels
    // escape it ("-" and "." made "_"), which is how a lookup by name finds it.
    std::string folder = "";
};

inline const vexor_python_dependencies::python_env::MarkerEnvironment LINUX_311 = {
    {"implementation_name", "cpython"},
    {"implementation_version", "3.11.7"},
    {"os_name", "posix"},
    {"platform_machine", "x86_64"},
    {"platform_release", "6.1.0"},
    {"platform_system", "Linux"},
    {"platform_version", "#1 SMP"},
    {"python_full_version", "3.11.7"},
    {"platform_python_implementation", "CPython"},
    {"python_version", "3.11"},
    {"sys_platform", "linux"}};

// The distributions written into `site` under `folder`, then read from there.
inline vexor_python_dependencies::python_env::InstalledEnvironment installed(
    const test_temp::Folder& folder, const std::vector<Distribution>& distributions,
    const std::filesystem::path& site = "site") {
    for (const Distribution& d : distributions) {
        std::string name = d.folder;
        if (name.empty())
            for (char c : d.name) name += (c == '-' || c == '.') ? '_' : c;
        std::string metadata = "Metadata-Version: 2.1\nName: " + d.name + "\nVersion: 1.0\n";
        for (const std::string& extra : d.provides_extra) metadata += "Provides-Extra: " + extra + "\n";
        for (const std::string& requirement : d.requires_dist) metadata += "Requires-Dist: " + requirement + "\n";
        folder.write(site / (name + "-1.0.dist-info") / "METADATA", metadata);
    }
    return vexor_python_dependencies::python_env::InstalledEnvironment({folder.path() / site}, LINUX_311);
}

}  // namespace test_environment

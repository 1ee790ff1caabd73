// A virtual environment of one test process: made with
// `python3 -m venv --without-pip`, filled with small .dist-info folders, and
// named by VEXOR_PYTHON, so that this process's installed-environment code
// reads it like any other. The interpreter and its distributions are read once
// per process, so a test executable has one such environment, set up before
// its first test (every ctest test is a process of its own, and each makes it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace test_venv {

struct Distribution {
    std::string name;
    std::vector<std::string> requires_dist;  // one Requires-Dist header each (none: declares nothing)
    std::vector<std::string> provides_extra = {};
    // The .dist-info folder's name part when not the name escaped as wheels
    // escape it ("-" and "." made "_"), which is how a lookup by name finds it.
    std::string folder = "";
};

class Environment : public ::testing::Environment {
public:
    explicit Environment(std::vector<Distribution> distributions) : distributions_(std::move(distributions)) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "vpd-venv-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::path venv = root_ / "venv";
        auto made = vexor_python_dependencies::support::run_process(
            {"python3", "-m", "venv", "--without-pip", venv.string()});
        ASSERT_TRUE(made.succeeded()) << "python3 -m venv failed";
        fs::path site;
        for (const auto& entry : fs::directory_iterator(venv / "lib"))
            if (fs::is_directory(entry.path() / "site-packages")) site = entry.path() / "site-packages";
        ASSERT_FALSE(site.empty()) << "no site-packages in " << venv;
        for (const Distribution& d : distributions_) {
            std::string folder = d.folder;
            if (folder.empty())
                for (char c : d.name) folder += (c == '-' || c == '.') ? '_' : c;
            fs::path info = site / (folder + "-1.0.dist-info");
            fs::create_directories(info);
            std::ofstream metadata(info / "METADATA", std::ios::binary);
            metadata << "Metadata-Version: 2.1\nName: " << d.name << "\nVersion: 1.0\n";
            for (const std::string& extra : d.provides_extra) metadata << "Provides-Extra: " << extra << "\n";
            for (const std::string& requirement : d.requires_dist) metadata << "Requires-Dist: " << requirement << "\n";
        }
        ::setenv("VEXOR_PYTHON", (venv / "bin" / "python").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

private:
    std::vector<Distribution> distributions_;
    std::filesystem::path root_;
};

}  // namespace test_venv

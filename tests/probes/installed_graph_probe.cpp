// Test tool: what the tool reads from the installed environment of the
// interpreter it would use, as JSON (ASCII only) on standard output.
//   installed_graph_probe                  [[key, [child key, ...]], ...] in order
//   installed_graph_probe --requires NAME  the declared requirement texts, null
//                                          for none, {"error": "not found"}
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "python_env/environment.hpp"
#include "python_env/installed.hpp"
#include "support/errors.hpp"

namespace python_env = vexor_python_dependencies::python_env;

int main(int argc, char** argv) {
    try {
        // Never destroyed, as the tool keeps it (see main.cpp).
        const auto& python = *new python_env::PythonEnvironment(python_env::PythonEnvironment::from_settings());
        const python_env::InstalledEnvironment& environment = python.installed();
        nlohmann::json out;
        if (argc == 3 && std::string(argv[1]) == "--requires") {
            try {
                const auto& requirements = environment.requires_of(argv[2]);
                out = requirements ? nlohmann::json(*requirements) : nlohmann::json(nullptr);
            } catch (const python_env::PackageNotFoundError&) {
                out = {{"error", "not found"}};
            }
        } else if (argc == 1) {
            out = nlohmann::json::array();
            for (const auto& [key, children] : environment.graph()) out.push_back({key, children});
        } else {
            std::cerr << "usage: installed_graph_probe [--requires NAME]\n";
            return 2;
        }
        std::cout << out.dump(-1, ' ', true) << '\n';
        return 0;
    } catch (const vexor_python_dependencies::support::Error& e) {
        std::cerr << e.kind() << ": " << e.what() << '\n';
        return 1;
    }
}

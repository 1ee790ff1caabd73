// Test tool: the dependency map of the installed environment of the
// interpreter the tool would use, as JSON (ASCII only) on standard output.
//   installed_map_probe                 [[key, [what get(key) lists, sorted]], ...]
//                                       in key order, with the extras variants
//   installed_map_probe --base          the same without extras
//   installed_map_probe --extras NAME...  for each NAME, the extras map of that
//                                       package: [[variant, [dependency, ...]], ...]
// Log lines go to standard error as usual.
#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "python_env/environment.hpp"
#include "support/errors.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"

using namespace vexor_python_dependencies::requirement_generator;

namespace {

nlohmann::json texts(const PackageList& packages, bool sort) {
    std::vector<std::string> out;
    for (const Package& p : packages) out.push_back(p.to_string());
    if (sort) std::sort(out.begin(), out.end());
    return out;
}

// The answer for the arguments; none when they are not understood.
std::optional<nlohmann::json> answer(const std::vector<std::string>& args) {
    nlohmann::json out = nlohmann::json::array();
    if (!args.empty() && args[0] == "--extras") {
        // One environment for every name, as the tool reads one per command.
        const auto python = vexor_python_dependencies::python_env::PythonEnvironment::from_settings();
        for (std::size_t i = 1; i < args.size(); ++i) {
            nlohmann::json extras = nlohmann::json::array();
            for (const auto& [variant, dependencies] :
                 DependencyMap::fetch_extras_for_installed_package(python.installed(), Package::from_string(args[i])))
                extras.push_back({variant.to_string(), texts(dependencies, false)});
            out.push_back(extras);
        }
        return out;
    }
    if (args.size() > 1 || (args.size() == 1 && args[0] != "--base")) return std::nullopt;
    DependencyMap map = DependencyMap::from_installed(args.empty());
    for (const Package& key : map.packages()) out.push_back({key.to_string(), texts(map.get(key), true)});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::optional<nlohmann::json> out = answer(std::vector<std::string>(argv + 1, argv + argc));
        if (!out) {
            std::cerr << "usage: installed_map_probe [--base | --extras NAME...]\n";
            return 2;
        }
        std::cout << out->dump(-1, ' ', true) << '\n';
        return 0;
    } catch (const vexor_python_dependencies::support::Error& e) {
        std::cerr << e.kind() << ": " << e.what() << '\n';
        return 1;
    }
}

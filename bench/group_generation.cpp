// Group generation on the map of a generated installed environment: 30 groups
// of 5 roots each cut from one installed map, against building that map.
//
// The environment is the interpreter named by VEXOR_PYTHON; without it, one of
// VPD_BENCH_COUNT (default 1,000) distributions is made once by
// bench/make_env.py (seed 1) under build/bench-groups/.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "python_env/environment.hpp"
#include "support/log.hpp"
#include "support/process.hpp"
#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"
#include "vexor_python_dependencies/requirement_generator/group_generator.hpp"

namespace fs = std::filesystem;
using namespace vexor_python_dependencies::requirement_generator;
namespace support = vexor_python_dependencies::support;

namespace {

constexpr int GROUPS = 30;
constexpr int ROOTS_PER_GROUP = 5;

namespace python_env = vexor_python_dependencies::python_env;

python_env::Interpreter benchmark_interpreter() {
    if (std::getenv("VEXOR_PYTHON") != nullptr) return python_env::Interpreter::from_settings();
    const char* count = std::getenv("VPD_BENCH_COUNT");
    std::string n = count != nullptr ? count : "1000";
    fs::path env = fs::path(VPD_BINARY_DIR) / "bench-groups" / ("env-" + n);
    if (!fs::exists(env / "bin" / "python")) {
        fs::create_directories(env.parent_path());
        auto made = support::run_process(
            {"python3", std::string(VPD_SOURCE_DIR) + "/bench/make_env.py", env.string(), "--count", n, "--seed", "1"});
        if (!made.succeeded()) std::abort();
    }
    return python_env::Interpreter((env / "bin" / "python").string());
}

const python_env::PythonEnvironment& environment() {
    static const python_env::PythonEnvironment environment(benchmark_interpreter());
    return environment;
}

// Roots spread over the installed distributions, the first of each group an
// extras variant where the distribution declares one; a few hubs excluded.
struct Workload {
    std::vector<GroupInput> groups;
    std::vector<std::string> exclude;
};

const Workload& workload(const DependencyMap& map) {
    static const Workload w = [&] {
        Workload out;
        PackageList bases, variants;
        for (const Package& p : map.packages()) (p.extras().empty() ? bases : variants).push_back(p);
        for (int g = 0; g < GROUPS; ++g) {
            std::vector<std::string> roots;
            for (int r = 0; r < ROOTS_PER_GROUP; ++r) {
                std::size_t i = static_cast<std::size_t>(g * ROOTS_PER_GROUP + r) * 31 % bases.size();
                roots.push_back(bases[i].to_string());
            }
            if (!variants.empty()) roots[0] = variants[static_cast<std::size_t>(g) * 7 % variants.size()].to_string();
            out.groups.emplace_back(GroupInput::Init{
                .requirements_path = "pinned.txt", .name = "group-" + std::to_string(g), .groups = roots});
        }
        for (std::size_t i = 0; i < 3 && i < bases.size(); ++i) out.exclude.push_back(bases[i * 5].to_string());
        return out;
    }();
    return w;
}

const DependencyMap& installed_map() {
    static const DependencyMap map = [] {
        support::log::Capture quiet;  // the not-found warnings of missing requirements
        return DependencyMap::from_installed(environment().installed(), true);
    }();
    return map;
}

void BM_BuildInstalledMap(benchmark::State& state) {
    installed_map();  // the interpreter query and the scan happen once per process
    support::log::Capture quiet;
    for (auto _ : state) benchmark::DoNotOptimize(DependencyMap::from_installed(environment().installed(), true));
    state.counters["keys"] = static_cast<double>(installed_map().packages().size());
}
BENCHMARK(BM_BuildInstalledMap)->Unit(benchmark::kMillisecond);

void BM_GenerateThirtyGroups(benchmark::State& state) {
    const DependencyMap& map = installed_map();
    const Workload& w = workload(map);
    std::size_t reqs = 0;
    for (auto _ : state) {
        reqs = 0;
        for (const GroupInput& group : w.groups)
            reqs += GroupGenerator::generate_group(map, group, w.exclude).reqs().size();
        benchmark::DoNotOptimize(reqs);
    }
    state.counters["reqs"] = static_cast<double>(reqs);
}
BENCHMARK(BM_GenerateThirtyGroups)->Unit(benchmark::kMillisecond);

// The same groups composed from the levels with their repeats, as the by-depth
// listing has them: what a group would cost without leaving them out.
void BM_ThirtyGroupsFromLevelsWithRepeats(benchmark::State& state) {
    const DependencyMap& map = installed_map();
    const Workload& w = workload(map);
    std::size_t entries = 0;
    for (auto _ : state) {
        entries = 0;
        for (const GroupInput& group : w.groups) {
            PackageList roots;
            for (const std::string& root : group.groups()) roots.push_back(Package::from_string(root));
            DependencyMap extract = map.extract_from_roots(roots);
            for (const std::string& excluded : w.exclude) extract.remove_package(Package::from_string(excluded));
            std::vector<std::vector<std::string>> levels;
            for (const PackageList& level : extract.packages_by_depth()) {
                auto& texts = levels.emplace_back();
                for (const Package& p : level) texts.push_back(p.to_string());
                entries += level.size();
            }
            benchmark::DoNotOptimize(GroupGenerator::compose_sorted_dependencies(levels));
        }
    }
    state.counters["level_entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ThirtyGroupsFromLevelsWithRepeats)->Unit(benchmark::kMillisecond);

// Much sharing: LAYERS layers of 8 packages, each requiring every package of
// the layer below, one group from the top layer. The levels with repeats hold
// 8^k entries at depth k; the group itself has 8 * LAYERS packages.
const DependencyMap& shared_layers(int layers) {
    static std::vector<std::optional<DependencyMap>> maps(16);
    std::optional<DependencyMap>& map = maps[static_cast<std::size_t>(layers)];
    if (!map) {
        StringMapping mapping;
        auto name = [](int layer, int i) { return "layer" + std::to_string(layer) + "-" + std::to_string(i); };
        for (int layer = 0; layer < layers; ++layer)
            for (int i = 0; i < 8; ++i) {
                std::vector<std::string> below;
                if (layer + 1 < layers)
                    for (int j = 0; j < 8; ++j) below.push_back(name(layer + 1, j));
                mapping[name(layer, i)] = below;
            }
        map = DependencyMap::from_string_mapping(mapping);
    }
    return *map;
}

const GroupInput TOP_GROUP(GroupInput::Init{
    .requirements_path = "pinned.txt", .name = "top", .groups = std::vector<std::string>{"layer0-0", "layer0-1"}});

void BM_SharedLayersGroup(benchmark::State& state) {
    const DependencyMap& map = shared_layers(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(GroupGenerator::generate_group(map, TOP_GROUP));
}
BENCHMARK(BM_SharedLayersGroup)->DenseRange(4, 7)->Unit(benchmark::kMicrosecond);

void BM_SharedLayersLevelsWithRepeats(benchmark::State& state) {
    const DependencyMap& map = shared_layers(static_cast<int>(state.range(0)));
    PackageList roots = {Package("layer0-0"), Package("layer0-1")};
    for (auto _ : state) benchmark::DoNotOptimize(map.extract_from_roots(roots).packages_by_depth());
}
BENCHMARK(BM_SharedLayersLevelsWithRepeats)->DenseRange(4, 7)->Unit(benchmark::kMicrosecond);

// What the release road pays: one installed map and every group cut from it.
void BM_GenerateGroupsCall(benchmark::State& state) {
    const Workload& w = workload(installed_map());
    support::log::Capture quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(GroupGenerator::generate_groups(environment().installed(), w.groups, w.exclude));
}
BENCHMARK(BM_GenerateGroupsCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    environment().installed();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

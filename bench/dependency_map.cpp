// Dependency map operations on a generated map shaped like an installed
// environment: 10,000 packages in layers, each requiring a few packages of the
// next two layers, about one in eight with one or two extras that add a
// requirement of their own. Sharing is bounded, so the repeated levels and the
// tree text stay proportional to the map (about 50,000 lines).
//
// Then one package with many extras, where every operation should cost a
// constant time per extra: the union of all its extras, the roots of a map
// whose keys are mostly of that one name, and its tree text.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vexor_python_dependencies/requirement_generator/dependency_map.hpp"

using namespace vexor_python_dependencies::requirement_generator;

namespace {

constexpr int PACKAGES = 10'000;
constexpr int LAYERS = 5;
constexpr int PER_LAYER = PACKAGES / LAYERS;

// A fixed generator, so every run measures the same map.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint32_t next(std::uint32_t bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state % bound);
    }
};

std::string name_of(int layer, int index) {
    return "layer" + std::to_string(layer) + "_package-" + std::to_string(index);
}

Package pick_below(Random& random, int layer) {
    int target = layer + 1 + static_cast<int>(random.next(layer + 2 < LAYERS ? 2 : 1));
    return Package(name_of(target, static_cast<int>(random.next(PER_LAYER))));
}

const PackageMapping& input() {
    static const PackageMapping mapping = [] {
        PackageMapping m;
        Random random;
        for (int layer = 0; layer < LAYERS; ++layer)
            for (int i = 0; i < PER_LAYER; ++i) {
                Package package(name_of(layer, i));
                PackageList dependencies;
                if (layer + 1 < LAYERS)
                    for (std::uint32_t d = 1 + random.next(3); d > 0; --d)
                        dependencies.push_back(pick_below(random, layer));
                m.emplace(package, dependencies);
                if (layer + 1 < LAYERS && random.next(8) == 0)
                    for (std::uint32_t e = 1 + random.next(2); e > 0; --e)
                        m.emplace(Package(package.name(), {"extra" + std::to_string(e)}),
                                  PackageList{pick_below(random, layer)});
            }
        return m;
    }();
    return mapping;
}

const DependencyMap& built() {
    static const DependencyMap map(input());
    return map;
}

void per_package(benchmark::State& state, double count) {
    state.counters["per_package"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The baseline: copying the input mapping into an ordered map.
void BM_CopyMapping(benchmark::State& state) {
    const PackageMapping& mapping = input();
    for (auto _ : state) {
        PackageMapping copy = mapping;
        benchmark::DoNotOptimize(copy);
    }
    per_package(state, static_cast<double>(mapping.size()));
    state.counters["keys"] = static_cast<double>(mapping.size());
}

void BM_Construction(benchmark::State& state) {
    const PackageMapping& mapping = input();
    for (auto _ : state) {
        DependencyMap map(mapping);
        benchmark::DoNotOptimize(map);
    }
    per_package(state, static_cast<double>(mapping.size()));
}

void BM_Roots(benchmark::State& state) {
    const DependencyMap& map = built();
    for (auto _ : state) benchmark::DoNotOptimize(map.roots());
    per_package(state, static_cast<double>(input().size()));
    state.counters["roots"] = static_cast<double>(map.roots().size());
}

void BM_ExtractFromRoots(benchmark::State& state) {
    const DependencyMap& map = built();
    PackageList roots = map.roots();
    for (auto _ : state) benchmark::DoNotOptimize(map.extract_from_roots(roots));
    per_package(state, static_cast<double>(input().size()));
}

void BM_PackagesByDepth(benchmark::State& state) {
    const DependencyMap& map = built();
    std::size_t entries = 0;
    for (const PackageList& level : map.packages_by_depth()) entries += level.size();
    for (auto _ : state) benchmark::DoNotOptimize(map.packages_by_depth());
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["per_entry"] = benchmark::Counter(
        static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ToString(benchmark::State& state) {
    const DependencyMap& map = built();
    std::string text = map.to_string();
    auto lines = static_cast<double>(std::count(text.begin(), text.end(), '\n') + 1);
    for (auto _ : state) benchmark::DoNotOptimize(map.to_string());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["lines"] = lines;
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// x requires b, and each of its `extras` extras e<i> adds d<i>. With
// `requirer`, r requires x with all those extras at once (a key of its own).
DependencyMap many_extras(int extras, bool requirer) {
    PackageMapping m;
    m.emplace(Package("x"), PackageList{Package("b")});
    std::vector<std::string> all;
    for (int i = 0; i < extras; ++i) {
        all.push_back("e" + std::to_string(i));
        m.emplace(Package("x", {all.back()}), PackageList{Package("d" + std::to_string(i))});
    }
    if (requirer) m.emplace(Package("r"), PackageList{Package("x", all)});
    return DependencyMap(m);
}

Package with_all_extras(int extras) {
    std::vector<std::string> all;
    for (int i = 0; i < extras; ++i) all.push_back("e" + std::to_string(i));
    return Package("x", all);
}

void per_extra(benchmark::State& state) {
    state.counters["per_extra"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ManyExtrasGet(benchmark::State& state) {
    int extras = static_cast<int>(state.range(0));
    DependencyMap map = many_extras(extras, false);
    Package all = with_all_extras(extras);
    for (auto _ : state) benchmark::DoNotOptimize(map.get(all));
    per_extra(state);
}

// The root is no key, so its dependencies are the union of its extras.
void BM_ManyExtrasExtract(benchmark::State& state) {
    int extras = static_cast<int>(state.range(0));
    DependencyMap map = many_extras(extras, false);
    PackageList roots = {with_all_extras(extras)};
    for (auto _ : state) benchmark::DoNotOptimize(map.extract_from_roots(roots));
    per_extra(state);
}

// Every variant x[e<i>] is a candidate root to be tested against the other
// keys of the name x.
void BM_RootsOfOneName(benchmark::State& state) {
    DependencyMap map = many_extras(static_cast<int>(state.range(0)), false);
    for (auto _ : state) benchmark::DoNotOptimize(map.roots());
    per_extra(state);
}

// r, then x with all its extras, then each d<i> marked with its extra; every
// variant is covered by the key r requires, so r is the one root.
void BM_ManyExtrasTreeText(benchmark::State& state) {
    DependencyMap map = many_extras(static_cast<int>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(map.to_string());
    per_extra(state);
}

// Construction where every key lists `width` dependencies, about the switch
// between scanning a key's set for repeats and hashing it: 1,000 keys, each
// requiring `width` of 1,000 leaves, timed per listed dependency.
void BM_WideKeys(benchmark::State& state) {
    auto width = static_cast<int>(state.range(0));
    PackageMapping mapping;
    Random random;
    for (int i = 0; i < 1'000; ++i) {
        PackageList dependencies;
        for (int d = 0; d < width; ++d) dependencies.push_back(Package("leaf" + std::to_string(random.next(1'000))));
        mapping.emplace(Package("key" + std::to_string(i)), dependencies);
    }
    for (auto _ : state) {
        DependencyMap map(mapping);
        benchmark::DoNotOptimize(map);
    }
    state.counters["per_dependency"] = benchmark::Counter(
        1'000.0 * width, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_CopyMapping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Construction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractFromRoots)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackagesByDepth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideKeys)->RangeMultiplier(2)->Range(4, 1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyExtrasGet)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyExtrasExtract)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RootsOfOneName)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyExtrasTreeText)->Arg(5'000)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

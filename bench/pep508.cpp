// Requirement parser throughput over the Requires-Dist corpus of the tests
// (tests/fixtures/requires_dist_corpus.txt): each iteration parses every line
// through parse_requirement (a line that fails costs its exception)
// and, in the second variant, renders the canonical text of each one that
// parses. bench/pep508_compare.py runs it interleaved with packaging on the
// same lines.
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "python_env/pep508.hpp"

namespace pe = vexor_python_dependencies::python_env;

namespace {

const std::vector<std::string>& corpus() {
    static const std::vector<std::string> lines = [] {
        std::ifstream file(std::string(VPD_SOURCE_DIR) + "/tests/fixtures/requires_dist_corpus.txt");
        std::vector<std::string> out;
        std::string line;
        while (std::getline(file, line)) out.push_back(line);
        return out;
    }();
    return lines;
}

void parse_corpus(benchmark::State& state, bool render) {
    const std::vector<std::string>& lines = corpus();
    if (lines.empty()) {
        state.SkipWithError("corpus file not found");
        return;
    }
    for (auto _ : state) {
        for (const std::string& line : lines) {
            try {
                pe::Requirement requirement = pe::parse_requirement(line);
                if (render) benchmark::DoNotOptimize(requirement.to_string());
                benchmark::DoNotOptimize(requirement);
            } catch (const vexor_python_dependencies::support::InvalidValueError&) {}
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

void BM_ParseRequirement(benchmark::State& state) {
    parse_corpus(state, false);
}
void BM_ParseRequirementAndCanonicalText(benchmark::State& state) {
    parse_corpus(state, true);
}

}  // namespace

BENCHMARK(BM_ParseRequirement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseRequirementAndCanonicalText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

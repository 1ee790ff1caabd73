// Requirement parser throughput over the Requires-Dist corpus of the tests
// (tests/fixtures/requires_dist_corpus.txt): each iteration parses every line
// (with the throwing and the non-throwing entry point) and, in the third
// variant, renders the canonical text of each one that parses.
// bench/pep508_compare.py runs it interleaved with packaging on the same lines.
#include <fstream>
#include <sstream>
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

enum class Mode { parse, try_parse, parse_and_render };

void parse_corpus(benchmark::State& state, Mode mode) {
    const std::vector<std::string>& lines = corpus();
    if (lines.empty()) {
        state.SkipWithError("corpus file not found");
        return;
    }
    for (auto _ : state) {
        for (const std::string& line : lines) {
            if (mode == Mode::try_parse) {
                std::string error;
                benchmark::DoNotOptimize(pe::try_parse_requirement(line, &error));
                continue;
            }
            try {
                pe::Requirement r = pe::parse_requirement(line);
                if (mode == Mode::parse_and_render) benchmark::DoNotOptimize(r.to_string());
                benchmark::DoNotOptimize(r);
            } catch (const vexor_python_dependencies::support::InvalidValueError&) {
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}

void BM_ParseRequirement(benchmark::State& state) { parse_corpus(state, Mode::parse); }
void BM_TryParseRequirement(benchmark::State& state) { parse_corpus(state, Mode::try_parse); }
void BM_ParseRequirementAndCanonicalText(benchmark::State& state) { parse_corpus(state, Mode::parse_and_render); }

}  // namespace

BENCHMARK(BM_ParseRequirement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TryParseRequirement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseRequirementAndCanonicalText)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

// Reading a 5,000-line pinned requirements file back into its versions map,
// against the floor of reading its bytes and splitting its lines.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "support/files.hpp"
#include "support/text.hpp"
#include "vexor_python_dependencies/requirement_generator/requirement_generator.hpp"

namespace fs = std::filesystem;
using vexor_python_dependencies::requirement_generator::RequirementGenerator;
namespace support = vexor_python_dependencies::support;

namespace {

// Each line gets a distinct name, so a correct versions map holds exactly this many entries, which
// BM_ReadRequirementsVersions checks.
constexpr int kLines = 5000;

// A file as pip-compile writes it: one distribution per line, lower-case
// names with "-", every tenth with extras.
const fs::path& pinned_file() {
    // Written once per process on the first call; every benchmark then reads the same file, and
    // main removes it at the end.
    static const fs::path path = [] {
        std::string tmpl = (fs::temp_directory_path() / "vpd-bench-pinned-XXXXXX").string();
        // mkstemp fills in the XXXXXX suffix of tmpl in place and creates the file; its descriptor
        // is closed and the file is reopened as a stream to be written.
        int fd = ::mkstemp(tmpl.data());
        if (fd < 0) std::abort();
        ::close(fd);
        std::ofstream out(tmpl, std::ios::binary);
        for (int i = 0; i < kLines; ++i) {
            out << "package-" << i << "-name";
            if (i % 10 == 0) out << "[extra-one,extra-two]";
            // For i = 123 this gives 123 % 7 = 4, 123 % 31 = 30 and 123 % 113 = 10, so the line is
            // "package-123-name==4.30.10".
            out << "==" << (i % 7) << "." << (i % 31) << "." << (i % 113) << "\n";
        }
        return fs::path(tmpl);
    }();
    return path;
}

// The baseline only reads and splits the file, with no requirement parsing, so the other two
// benchmarks can be measured against it.
void BM_ReadBytesAndSplitLines(benchmark::State& state) {
    const fs::path& path = pinned_file();
    for (auto _ : state) {
        auto lines = support::lines_with_ends(support::read_file(path));
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_ReadBytesAndSplitLines)->Unit(benchmark::kMicrosecond);

void BM_ReadRequirements(benchmark::State& state) {
    const fs::path& path = pinned_file();
    for (auto _ : state) {
        auto texts = RequirementGenerator::read_requirements(path);
        benchmark::DoNotOptimize(texts);
    }
}
BENCHMARK(BM_ReadRequirements)->Unit(benchmark::kMicrosecond);

void BM_ReadRequirementsVersions(benchmark::State& state) {
    const fs::path& path = pinned_file();
    for (auto _ : state) {
        auto versions = RequirementGenerator::read_requirements_versions(path);
        // A count other than kLines means lines were lost or merged, and the run is reported as an
        // error rather than timed.
        if (versions.size() != static_cast<std::size_t>(kLines)) state.SkipWithError("wrong map");
        benchmark::DoNotOptimize(versions);
    }
}
BENCHMARK(BM_ReadRequirementsVersions)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If no benchmark ran, this call writes the file first and then removes it.
    std::remove(pinned_file().c_str());
    return 0;
}

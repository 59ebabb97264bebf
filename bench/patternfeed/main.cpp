// Patternfeed's benchmarks: figures printed, nothing asserted.
#include <cstdio>
#include <filesystem>
#include <string>

void runConversionBenchmark();
void runAnimationBenchmark();
void runEngineBenchmark(const std::string& bin_dir);

int main() {
    runConversionBenchmark();
    std::printf("\n");
    runAnimationBenchmark();
    std::printf("\n");
    // rvxprobe sits in bin/, beside this program's bench/ folder.
    const auto bench_dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    runEngineBenchmark((bench_dir.parent_path() / "bin").string());
    return 0;
}

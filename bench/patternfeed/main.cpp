// Patternfeed's benchmarks: figures printed, nothing asserted.
#include <cstdio>

void runConversionBenchmark();
void runAnimationBenchmark();

int main() {
    runConversionBenchmark();
    std::printf("\n");
    runAnimationBenchmark();
    return 0;
}

// Cost of one GPU collection and of its two dear parts: the rocm-smi lookup
// (and run, when a stand-in is on PATH) and the video-controller query.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "runtime/log.hpp"
#include "os/process.hpp"
#include "os/wmi.hpp"
#include "sysinfo/gpu.hpp"

namespace {

using namespace std::chrono_literals;

void rocmSmiLookupOrRun(benchmark::State& state) {
    for (auto _ : state) {
        auto r = hostpulse::os::runAndCollect("rocm-smi", {"--showallinfo"}, 10s);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(rocmSmiLookupOrRun)->Unit(benchmark::kMillisecond);

void videoControllerQuery(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<hostpulse::os::Win32_VideoController> rows;
        auto s = hostpulse::os::queryVideoControllers(
            "SELECT Name, AdapterRAM, DriverVersion FROM Win32_VideoController", rows, 10s);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(videoControllerQuery)->Unit(benchmark::kMillisecond);

void wholeCollection(benchmark::State& state) {
    std::FILE* devnull = std::fopen("/dev/null", "w");
    std::FILE* previous = hostpulse::log::setSink(devnull);
    for (auto _ : state) {
        auto info = hostpulse::sysinfo::getGPUInfo();
        benchmark::DoNotOptimize(info);
    }
    hostpulse::log::setSink(previous);
    std::fclose(devnull);
}
BENCHMARK(wholeCollection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

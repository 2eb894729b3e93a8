// The cost of each system reading against the real machine.
#include <benchmark/benchmark.h>

#include "os/system_times.hpp"
#include "sysinfo/cpu_reading.hpp"
#include "sysinfo/disk_reading.hpp"
#include "sysinfo/host_reading.hpp"
#include "sysinfo/memory_reading.hpp"
#include "sysinfo/units.hpp"

using namespace hostpulse;

namespace {

// Works for any reading that tests as a boolean and has a message. A failure marks the benchmark
// as skipped with that message, so a failing call's time isn't reported as a result; the last line
// stops the compiler from discarding the reading.
template <class Reading>
void check(benchmark::State& state, const Reading& r) {
    if (!r) state.SkipWithError(r.message().c_str());
    benchmark::DoNotOptimize(r);
}

void BM_SystemTimes(benchmark::State& state) {
    for (auto _ : state) check(state, os::readSystemTimes());
}
BENCHMARK(BM_SystemTimes);

// Priming happens before the loop, so its cost isn't timed, and the same state then goes through
// every call.
void BM_CPUReading(benchmark::State& state) {
    sysinfo::CPUReadingState cpu;
    sysinfo::primeCPUReading(cpu);
    for (auto _ : state) check(state, sysinfo::readCPUPercent(cpu));
}
BENCHMARK(BM_CPUReading);

void BM_MemoryReading(benchmark::State& state) {
    for (auto _ : state) check(state, sysinfo::readMemory());
}
BENCHMARK(BM_MemoryReading);

void BM_DiskReading(benchmark::State& state) {
    for (auto _ : state) check(state, sysinfo::readDisk("/"));
}
BENCHMARK(BM_DiskReading);

void BM_HostReading(benchmark::State& state) {
    for (auto _ : state) check(state, sysinfo::readHost());
}
BENCHMARK(BM_HostReading);

// One iteration is all four readings plus the unit conversions. The CPU state is this benchmark's
// own, primed here, so it doesn't depend on BM_CPUReading having run.
void BM_AllReadingsAndUnits(benchmark::State& state) {
    sysinfo::CPUReadingState cpuState;
    sysinfo::primeCPUReading(cpuState);
    for (auto _ : state) {
        const auto cpu = sysinfo::readCPUPercent(cpuState);
        const auto memory = sysinfo::readMemory();
        const auto disk = sysinfo::readDisk("/");
        const auto host = sysinfo::readHost();
        if (!cpu || !memory || !disk || !host) state.SkipWithError("a reading failed");
        // Each converted value is handed over separately; an unused result could otherwise be
        // optimised away along with its conversion.
        benchmark::DoNotOptimize(sysinfo::formatCPUUsage(cpu.value()));
        benchmark::DoNotOptimize(sysinfo::bytesToGiB(memory.value().totalBytes));
        benchmark::DoNotOptimize(sysinfo::roundHalfAwayFromZero(sysinfo::bytesToGiB(disk.value().totalBytes)));
        benchmark::DoNotOptimize(host);
    }
}
BENCHMARK(BM_AllReadingsAndUnits);

} // namespace

BENCHMARK_MAIN();

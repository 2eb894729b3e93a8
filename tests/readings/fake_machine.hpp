/*
 * Hands a collector a set of callbacks that answer from plain fields, so a test sets what the
 * machine reports, changes it between calls and afterwards looks at the read counters and the kept
 * log lines. The callbacks read the fields when they are called, not when the sources are made.
 * Both clocks stand still until the test moves them.
 */
#pragma once
// A machine of fixed figures behind the collector's sources, with a clock the
// test moves and the log lines kept.
#include <chrono>
#include <string>
#include <vector>

#include "readings/collector.hpp"

namespace hostpulse::readings::testing {

struct FakeMachine {
    std::vector<os::CoreTimes> cores;
    Status coreStatus = Status::ok();
    std::vector<os::InterfaceCounters> interfaces;
    std::vector<os::DiskCounters> disks;
    Status diskStatus = Status::ok();
    std::vector<os::VolumeSpace> volumes;
    std::uint64_t uptimeMs = 86400000;
    std::vector<os::ProcessEntry> processes;
    int tableReads = 0;
    std::vector<os::TemperatureSensor> temperatures;
    Status temperatureStatus = Status::ok();
    int temperatureReads = 0;
    Status openStatus = Status::fail("no library");
    int opens = 0;
    int gpuReads = 0;
    std::vector<os::nvidia::Gpu> gpus;
    SteadyClock::time_point now{std::chrono::hours(1)};
    double unix = 1765900000.0;
    std::vector<std::string> log;

    // The callbacks hold this, so the machine must outlive the returned sources and stay at its
    // address; a change made to a copy of it would not reach them.
    ReadingSources sources() {
        ReadingSources s;
        s.coreTimes = [this](std::vector<os::CoreTimes>& out) {
            out = cores;
            return coreStatus;
        };
        s.coreUnitsPerSecond = 100;
        s.interfaces = [this](std::vector<os::InterfaceCounters>& out) {
            out = interfaces;
            return Status::ok();
        };
        // The list is filled even when the status is a failure, so a test can pair figures with an
        // error.
        s.disks = [this](std::vector<os::DiskCounters>& out) {
            out = disks;
            return diskStatus;
        };
        s.volumes = [this](std::vector<os::VolumeSpace>& out) {
            out = volumes;
            return Status::ok();
        };
        s.uptimeMilliseconds = [this] { return Result<std::uint64_t>::of(uptimeMs); };
        s.processes = [this](std::vector<os::ProcessEntry>& out) {
            ++tableReads;
            out = processes;
            return Status::ok();
        };
        s.processUnitsPerSecond = 100;
        s.temperatures = [this](std::vector<os::TemperatureSensor>& out) {
            ++temperatureReads;
            out = temperatures;
            return temperatureStatus;
        };
        // Counts before answering, so failed opens are counted too; with the default status the
        // open fails.
        s.openGpus = [this] {
            ++opens;
            return openStatus;
        };
        s.gpus = [this](std::vector<os::nvidia::Gpu>& out) {
            ++gpuReads;
            out = gpus;
            return Status::ok();
        };
        s.steadyNow = [this] { return now; };
        s.unixNow = [this] { return unix; };
        s.log = [this](std::string_view line) { log.emplace_back(line); };
        return s;
    }

    // Moves both clocks by the same span: 1500 ms adds 1.5 to unix. To set the wall clock back,
    // change unix alone.
    void advance(std::chrono::milliseconds d) {
        now += d;
        unix += std::chrono::duration<double>(d).count();
    }
};

} // namespace hostpulse::readings::testing

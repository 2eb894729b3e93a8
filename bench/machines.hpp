/*
 * Two sources make one machine's readings a step at a time, one by replaying a CSV and one by
 * drawing from a seeded generator. The constructor fixes the series names; each call to next then
 * overwrites the step's values in that same order, pairing name and value by index. Time and step
 * length are left to the caller. The caller should pass the same step object back each time,
 * because the synthetic source keeps its evolving process list in it.
 */
#pragma once
// The machines the store benches feed, a step at a time: the readings
// recorded on this machine (bench/data/readings.csv, replayed in a loop) and
// a seeded synthetic busy server of 64 cores.
#include "split_mix.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/store.hpp"

namespace bench_machines {

using hostpulse::ProcessSample;
using hostpulse::StepSeries;
using hostpulse::archive::dequantise;
using hostpulse::archive::seriesScale;

// Steps of one machine, made one at a time (a 14-day fill does not fit in memory whole).
struct Source {
    virtual ~Source() = default;
    virtual void next(StepSeries& step) = 0;
};

// The recorder's CSV: a header of series names after "time", one row a step,
// each value quantised as the store keeps it. Replayed in a loop.
struct Recorded : Source {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
    std::size_t at = 0;

    // A file that can't be read, or has no header, leaves names and rows empty. The caller must
    // check rows before calling next, which divides by its size.
    explicit Recorded(const std::string& path) {
        std::ifstream in(path);
        std::string line, cell;
        if (!std::getline(in, line)) return;
        std::stringstream header(line);
        // Drops the time heading; the loop over the rows drops the matching cell, so the columns
        // stay aligned with names.
        std::getline(header, cell, ',');
        while (std::getline(header, cell, ',')) names.push_back(cell);
        while (std::getline(in, line)) {
            std::stringstream row(line);
            std::getline(row, cell, ',');
            std::vector<double> values;
            for (const std::string& name : names) {
                // A short row stops here and is dropped by the size check below, so every kept row
                // has one value per name. Cells past the last name are ignored, and std::stoll
                // throws on one that holds no number.
                if (!std::getline(row, cell, ',')) break;
                values.push_back(dequantise(static_cast<double>(std::stoll(cell)), seriesScale(name)));
            }
            if (values.size() == names.size()) rows.push_back(std::move(values));
        }
    }
    void next(StepSeries& step) override {
        // The index wraps: three rows are served as 0, 1, 2, 0.
        const std::vector<double>& row = rows[at++ % rows.size()];
        step.values.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) step.values[i] = {names[i], row[i]};
    }
};

// The codec bench's busy server, a step at a time: 64 cores (a few pinned,
// most around a load that drifts, some idle), 16 interfaces (4 carrying
// traffic), 16 disks (4 busy, 12 flushing a little every half minute), 16
// volumes, memory, a process count; and 600 processes, 20 of them busy.
struct Synthetic : Source {
    // The seed is fixed, so each run sees the same machine. Adding, removing or reordering a draw
    // changes all values after it.
    SplitMix rng{42};
    std::vector<std::string> names;
    double load = 0.4;
    std::int64_t mem = 48LL << 30;
    std::int64_t procs = 612;
    std::array<std::int64_t, 16> used{};
    // Steps made so far; it decides whose turn it is among the flushing disks.
    std::size_t t = 0;
    std::vector<ProcessSample> table;

    // The order here must match the order in which next pushes its values: 1 + 64 + 1 + 32 + 48 +
    // 32 + 1 = 179 series.
    Synthetic() {
        names.emplace_back("cpu.busy_percent");
        for (int c = 0; c < 64; ++c) names.push_back("core.busy_percent[" + std::to_string(c) + "]");
        names.emplace_back("memory.used_bytes");
        for (int i = 0; i < 16; ++i) {
            names.push_back("network.receive_bytes_per_second[eth" + std::to_string(i) + "]");
            names.push_back("network.transmit_bytes_per_second[eth" + std::to_string(i) + "]");
        }
        for (int i = 0; i < 16; ++i) {
            names.push_back("disk.read_bytes_per_second[sd" + std::to_string(i) + "]");
            names.push_back("disk.write_bytes_per_second[sd" + std::to_string(i) + "]");
            names.push_back("disk.busy_percent[sd" + std::to_string(i) + "]");
        }
        for (int i = 0; i < 16; ++i) {
            names.push_back("volume.used_bytes[/v" + std::to_string(i) + "]");
            names.push_back("volume.free_bytes[/v" + std::to_string(i) + "]");
        }
        names.emplace_back("processes.count");
        for (int i = 0; i < 16; ++i) used[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(100 + 50 * i) << 30;
        for (std::uint32_t p = 0; p < 600; ++p) {
            table.push_back({1000 + p, "worker-" + std::to_string(p), 0, (16ULL + p % 200) << 20});
        }
    }

    void next(StepSeries& step) override {
        std::vector<double> v;
        v.reserve(names.size());
        // A random walk of at most 0.01 either way per step, held between 0.05 and 0.95.
        load = std::clamp(load + (rng.unit() - 0.5) * 0.02, 0.05, 0.95);
        double sum = 0;
        std::vector<double> cores;
        for (int c = 0; c < 64; ++c) {
            double busy = 0;
            if (c < 4) busy = 0.97 + rng.unit() * 0.03;
            else if (c < 48) busy = load + (rng.unit() - 0.5) * 0.3;
            else busy = rng.chance(0.05) ? rng.unit() * 0.2 : 0;
            // Kept to two decimals of a percent: 0.97346 becomes 9734.6, rounds to 9735 and gives
            // 97.35.
            const double pct = std::round(std::clamp(busy, 0.0, 1.0) * 10000) / 100;
            cores.push_back(pct);
            sum += pct;
        }
        v.push_back(sum / 64);
        v.insert(v.end(), cores.begin(), cores.end());
        // The integer division cuts the change to whole 4096-byte pages, so 10000 becomes 8192. A
        // change is at most 512 KiB either way.
        if (rng.chance(0.3)) mem += static_cast<std::int64_t>((rng.unit() - 0.5) * 4096 * 256) / 4096 * 4096;
        v.push_back(static_cast<double>(mem));
        for (int i = 0; i < 16; ++i) {
            for (int dir = 0; dir < 2; ++dir) {
                double rate = 0;
                if (i < 4) rate = std::floor(rng.unit() * (dir == 0 ? 5e7 : 1e7));
                else if (rng.chance(0.02)) rate = static_cast<double>(60 + rng.next() % 200);
                v.push_back(rate);
            }
        }
        // Held back until the loop ends, because names lists all the disks before the first
        // volume.
        std::vector<double> volumes;
        for (int i = 0; i < 16; ++i) {
            double read = 0, write = 0, pct = 0;
            if (i < 4) {
                read = std::floor(rng.unit() * 2e8 / 2048) * 2048;
                write = std::floor(rng.unit() * 1e8 / 2048) * 2048;
                pct = std::floor(2000 + rng.unit() * 8000) / 100;
            } else if (t % 15 == static_cast<std::size_t>(i % 15)) {
                // Turns are staggered by index over 15 steps: disk 4 writes at steps 4, 19 and 34,
                // and disk 15 shares slot 0.
                write = static_cast<double>(2048 * (1 + rng.next() % 64));
                pct = static_cast<double>(rng.next() % 300) / 100;
            }
            v.push_back(read);
            v.push_back(write);
            v.push_back(pct);
            auto& u = used[static_cast<std::size_t>(i)];
            if (write > 0 && rng.chance(0.5)) u += 4096 * static_cast<std::int64_t>(rng.next() % 4096);
            volumes.push_back(static_cast<double>(u));
            volumes.push_back(static_cast<double>((static_cast<std::int64_t>(2000) << 30) - u));
        }
        v.insert(v.end(), volumes.begin(), volumes.end());
        if (rng.chance(0.1)) procs += static_cast<std::int64_t>(rng.next() % 5) - 2;
        v.push_back(static_cast<double>(procs));
        ++t;

        step.values.resize(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) step.values[i] = {names[i], v[i]};
        // Copied in on the first step only; later steps change that copy in place, so memory
        // growth carries on.
        if (!step.processes) step.processes = table;
        for (std::size_t p = 0; p < step.processes->size(); ++p) {
            ProcessSample& s = (*step.processes)[p];
            s.cpuPercent = p < 20 ? std::round(rng.unit() * 500) / 100 : (rng.chance(0.05) ? 0.01 : 0);
            if (rng.chance(0.01)) s.memoryBytes += 4096 * (rng.next() % 256);
        }
    }
};

} // namespace bench_machines

// The store's block codec: encode and decode time per value, and with
// --sizes the bytes per value of each series group in one-hour blocks (1,800
// values at a 2 s step) beside the other published methods, on readings
// recorded on this machine (bench/data/readings.csv, bench/tools/record_readings.py;
// --sizes also on bench/data/readings-15-cores.csv, an hour of the machine of 15
// cores) and on a synthetic machine of 64 cores, 16 interfaces and 16 disks.
#include "split_mix.hpp"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/codec.hpp"

using namespace hostpulse::archive;

namespace {

// Measures a block codec in two ways, from the same lists of integer series. With --sizes, each
// series is cut into blocks of kBlock values, every entry of kMethods costs each block, and a
// Markdown table of bytes per value is printed. Otherwise the benchmark library times encoding and
// decoding of those same blocks. Only the chosen method runs the real encoder; the others just
// count the bits they would need and write nothing. The two data sets are built once, on first
// use, and shared read-only by everything after.
constexpr std::size_t kBlock = 1800; // an hour at a 2 s step

struct Series {
    std::string name;
    std::vector<std::int64_t> values;
};

// The group of a series name: "core.busy_percent[3]" -> "core".
std::string groupOf(const std::string& name) { return name.substr(0, name.find('.')); }

// The recorder's CSV: a header of series names after "time", one row a step.
std::vector<Series> loadRecorded(const char* file = HOSTPULSE_BENCH_DATA "/readings.csv") {
    std::ifstream in(file);
    std::string line;
    std::vector<Series> series;
    if (!std::getline(in, line)) return series;
    std::stringstream header(line);
    std::string cell;
    std::getline(header, cell, ','); // time
    while (std::getline(header, cell, ',')) series.push_back({cell, {}});
    while (std::getline(in, line)) {
        std::stringstream row(line);
        std::getline(row, cell, ',');
        for (auto& s : series) {
            if (!std::getline(row, cell, ',')) break;
            s.values.push_back(std::stoll(cell));
        }
    }
    return series;
}

// A busy server: 64 cores (a few pinned, most around a load that drifts, some
// idle), 16 interfaces (4 carrying traffic, 12 idle but for the odd packet),
// 16 disks (4 busy, 12 flushing a little every half minute), 16 volumes that
// change when their disk writes, a process count that moves now and then.
std::vector<Series> synthesize(std::size_t steps, std::uint64_t seed) {
    // One generator feeds every series in a fixed order of draws. Adding, removing or reordering a
    // draw changes all the values after it, and with them the printed sizes for the same seed.
    SplitMix rng{seed};
    std::vector<Series> out;
    // 179 series are added below: 1 + 64 + 1 + 32 + 48 + 32 + 1. Going past the reserved 256 would
    // reallocate the vector and leave the references and pointers returned by add dangling, so
    // raise it along with the number of devices.
    out.reserve(256); // the series are filled through pointers to them
    const auto add = [&](std::string name) -> std::vector<std::int64_t>& {
        out.push_back({std::move(name), {}});
        out.back().values.reserve(steps);
        return out.back().values;
    };
    auto& total = add("cpu.busy_percent");
    std::vector<std::vector<std::int64_t>*> cores;
    for (int c = 0; c < 64; ++c) cores.push_back(&add("core.busy_percent[" + std::to_string(c) + "]"));
    auto& memory = add("memory.used_bytes");
    // Flat lists with a fixed stride per device, which the filling loop relies on: interface i is
    // at 2i (receive) and 2i + 1 (transmit), disk i at 3i, 3i + 1 and 3i + 2 (read, write, busy),
    // volume i at 2i and 2i + 1 (used, free).
    std::vector<std::vector<std::int64_t>*> nets, disks, volumes;
    for (int i = 0; i < 16; ++i) {
        nets.push_back(&add("network.receive_bytes_per_second[eth" + std::to_string(i) + "]"));
        nets.push_back(&add("network.transmit_bytes_per_second[eth" + std::to_string(i) + "]"));
    }
    for (int i = 0; i < 16; ++i) {
        disks.push_back(&add("disk.read_bytes_per_second[sd" + std::to_string(i) + "]"));
        disks.push_back(&add("disk.write_bytes_per_second[sd" + std::to_string(i) + "]"));
        disks.push_back(&add("disk.busy_percent[sd" + std::to_string(i) + "]"));
    }
    for (int i = 0; i < 16; ++i) {
        volumes.push_back(&add("volume.used_bytes[/v" + std::to_string(i) + "]"));
        volumes.push_back(&add("volume.free_bytes[/v" + std::to_string(i) + "]"));
    }
    auto& processes = add("processes.count");

    double load = 0.4;
    std::int64_t mem = 48LL << 30;
    std::int64_t procs = 612;
    std::vector<std::int64_t> used(16, 0);
    for (int i = 0; i < 16; ++i) used[i] = static_cast<std::int64_t>(100 + 50 * i) << 30;
    for (std::size_t t = 0; t < steps; ++t) {
        // A random walk: each step starts from the previous load, so neighbouring values stay
        // close, and the clamp keeps it from sticking at idle or full.
        load = std::clamp(load + (rng.unit() - 0.5) * 0.02, 0.05, 0.95);
        std::int64_t sum = 0;
        for (int c = 0; c < 64; ++c) {
            double busy = 0;
            if (c < 4) busy = 0.97 + rng.unit() * 0.03;              // pinned
            else if (c < 48) busy = load + (rng.unit() - 0.5) * 0.3; // following the load
            else busy = rng.chance(0.05) ? rng.unit() * 0.2 : 0;     // idle
            // Fractions become whole hundredths of a percent, since the codec takes integers:
            // 0.4237 is stored as 4237 and a full core as 10000. The clamp matters for the cores
            // following the load, whose noise can carry them below 0 or above 1.
            const auto v = static_cast<std::int64_t>(std::lround(std::clamp(busy, 0.0, 1.0) * 10000));
            cores[c]->push_back(v);
            sum += v;
        }
        total.push_back(sum / 64);
        // Dividing and multiplying by 4096 drops the part below a whole 4096, towards zero: 10000
        // becomes 8192 and -5000 becomes -4096. The start value is a multiple of 4096 too, so
        // memory stays one throughout.
        if (rng.chance(0.3)) mem += static_cast<std::int64_t>((rng.unit() - 0.5) * 4096 * 256) / 4096 * 4096;
        memory.push_back(mem);
        for (int i = 0; i < 16; ++i) {
            const bool busy = i < 4;
            for (int dir = 0; dir < 2; ++dir) {
                std::int64_t rate = 0;
                if (busy) rate = static_cast<std::int64_t>(rng.unit() * (dir == 0 ? 5e7 : 1e7));
                else if (rng.chance(0.02)) rate = 60 + static_cast<std::int64_t>(rng.next() % 200);
                nets[2 * i + dir]->push_back(rate);
            }
        }
        for (int i = 0; i < 16; ++i) {
            const bool busy = i < 4;
            std::int64_t read = 0, write = 0, pct = 0;
            if (busy) {
                read = static_cast<std::int64_t>(rng.unit() * 2e8) / 2048 * 2048;
                write = static_cast<std::int64_t>(rng.unit() * 1e8) / 2048 * 2048;
                pct = static_cast<std::int64_t>(2000 + rng.unit() * 8000);
            } else if (t % 15 == static_cast<std::size_t>(i % 15)) {
                // Each idle disk writes once in 15 steps, which is 30 s, at the step matching its
                // own remainder. Disks 4 to 14 use remainders 4 to 14 and disk 15 uses 0, so no
                // two idle disks flush in the same step. The size is 1 to 64 units of 2048 bytes.
                write = 2048 * (1 + static_cast<std::int64_t>(rng.next() % 64));
                pct = static_cast<std::int64_t>(rng.next() % 300);
            }
            disks[3 * i]->push_back(read);
            disks[3 * i + 1]->push_back(write);
            disks[3 * i + 2]->push_back(pct);
            // The draw happens only when the disk wrote, so a volume stays flat while its disk is
            // quiet. Used space never shrinks.
            if (write > 0 && rng.chance(0.5)) used[i] += 4096 * static_cast<std::int64_t>(rng.next() % 4096);
            volumes[2 * i]->push_back(used[i]);
            // Free space is the rest of a fixed 2000 GiB, so both volume series change in the same
            // step by opposite amounts.
            volumes[2 * i + 1]->push_back((static_cast<std::int64_t>(2000) << 30) - used[i]);
        }
        if (rng.chance(0.1)) procs += static_cast<std::int64_t>(rng.next() % 5) - 2;
        processes.push_back(procs);
    }
    return out;
}

// ---- the methods compared ----------------------------------------------------

std::uint64_t zigzag(std::int64_t v) {
    // Folds the sign into the lowest bit so that small steps either way become small numbers: 0,
    // -1, 1, -2 give 0, 1, 2, 3. The right shift yields all ones for a negative value and flips
    // the doubled bits: -3 doubles to -6, which flips to 5. Shifting as unsigned avoids signed
    // overflow.
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Subtracts modulo 2^64, because signed overflow would be undefined for values far apart. Adding
// the result back modulo 2^64 still gives the original value.
std::int64_t minus(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Zig-zag deltas as byte varints (the store's first codec).
std::size_t varintBits(const std::int64_t* v, std::size_t n) {
    std::size_t bytes = 0;
    std::int64_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t u = zigzag(minus(v[i], last));
        last = v[i];
        // Seven bits of payload go in each byte. The body runs before the test, so a zero delta
        // still costs one byte. A delta of 300 zig-zags to 600 and takes two.
        do {
            ++bytes;
            u >>= 7;
        } while (u != 0);
    }
    return bytes * 8;
}

// The width classes of the format before (without its shift), costed on a
// stream of zig-zagged numbers; zeros as one bit each, or as runs (bit 0 + Elias gamma length).
std::size_t classBits(const std::vector<std::uint64_t>& us, bool runs) {
    static constexpr unsigned width[] = {4, 8, 12, 16, 24, 32, 48, 64};
    constexpr unsigned last = std::size(width) - 1;
    std::size_t bits = 0;
    std::uint64_t run = 0;
    const auto endRun = [&] {
        // A run of 5 zeros costs 1 + 5 = 6 bits and a run of 100 costs 14. A lone zero costs 2,
        // against 1 bit without runs, so runs pay off only when zeros come in long stretches.
        if (run > 0) bits += 1 + 2 * static_cast<std::size_t>(std::bit_width(run)) - 1;
        run = 0;
    };
    for (const auto u : us) {
        if (u == 0) {
            if (runs) ++run;
            else ++bits;
            continue;
        }
        endRun();
        // Classes do not overlap: each starts where the one before ended, and the first starts at
        // 1 because zero is coded apart. Class 0 holds 1 to 16, class 1 holds 17 to 272, class 2
        // starts at 273. The loop moves on only when u lies beyond the current class, so u - base
        // cannot wrap, and it stops at the last class before a shift by 64, which would be
        // undefined.
        std::uint64_t base = 1;
        unsigned k = 0;
        while (k < last && u - base >= (std::uint64_t{1} << width[k])) base += std::uint64_t{1} << width[k++];
        if (k == last) base = 0;
        // The class index costs k + 2 bits, then come the payload bits. For u = 20, class 0 is
        // passed over (19 is not below 16), base becomes 17 and class 1 takes it: 1 + 2 + 8 = 11
        // bits.
        bits += k + 2 + width[k];
    }
    // A block that ends in zeros still has an open run, which would otherwise go uncounted.
    endRun();
    return bits;
}

// Each block starts from 0, so its first value is paid for in full and a block can be decoded
// without the one before it.
std::size_t deltaClassBits(const std::int64_t* v, std::size_t n, bool runs) {
    std::vector<std::uint64_t> us;
    std::int64_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        us.push_back(zigzag(minus(v[i], last)));
        last = v[i];
    }
    return classBits(us, runs);
}

// Delta of delta (the first value from 0, the second as a delta), with runs of
// equal deltas.
std::size_t deltaOfDeltaBits(const std::int64_t* v, std::size_t n) {
    std::vector<std::uint64_t> us;
    std::int64_t last = 0, lastDelta = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t d = minus(v[i], last);
        us.push_back(zigzag(i == 0 ? d : minus(d, lastDelta)));
        // The first value is not kept as a delta; otherwise the second would be coded against the
        // size of the first. The values 1000, 1010, 1020, 1035 give 1000, 10, 0, 5 before zig-zag.
        lastDelta = i == 0 ? 0 : d;
        last = v[i];
    }
    return classBits(us, true);
}

// XOR'd doubles as in the published float method: 0 for the same value; else
// 10 + the meaningful bits inside the last window; else 11 + 5 bits of leading
// zeros + 6 bits of length + the meaningful bits. The first value in 64 bits.
std::size_t xorFloatBits(const std::int64_t* v, std::size_t n) {
    std::size_t bits = 0;
    std::uint64_t last = 0;
    // A lead of 65 means there is no window yet, so the first changed value has to open one.
    unsigned lead = 65, trail = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t now = 0;
        const double d = static_cast<double>(v[i]);
        std::memcpy(&now, &d, sizeof now);
        if (i == 0) {
            bits += 64;
        } else if (const std::uint64_t x = now ^ last; x == 0) {
            bits += 1;
        } else {
            // Leading zeros are capped at 31 because their count has to fit in 5 bits; any beyond
            // that are paid for as meaningful bits.
            const auto l = std::min(31U, static_cast<unsigned>(std::countl_zero(x)));
            const auto t = static_cast<unsigned>(std::countr_zero(x));
            if (lead <= 64 && l >= lead && t >= trail) {
                // Reuse costs the whole window, even if fewer bits changed, and leaves the window
                // as it is. Opening one costs 13 bits more than its contents: going from 1.0 to
                // 2.0 changes 11 bits, after 1 leading and before 52 trailing zeros, so it takes
                // 24.
                bits += 2 + (64 - lead - trail);
            } else {
                bits += 2 + 5 + 6 + (64 - l - t);
                lead = l;
                trail = t;
            }
        }
        last = now;
    }
    return bits;
}

// The store encoder's choices, costed with a given token for a changed value:
// a zero difference goes into a run (bit 0 + Elias gamma length), the shift
// falls to a difference's low zero bits when it has fewer and rises when two
// running agree on `rise` more; `shiftToken` bits a change of shift, and
// valueBits(u) the token of u = zigzag(d >> shift) >= 1.
template <class ValueBits>
std::size_t shiftedBits(const std::int64_t* v, std::size_t n, std::size_t start, std::size_t shiftToken,
                        ValueBits valueBits, unsigned rise = 4) {
    std::size_t bits = start;
    std::uint64_t run = 0;
    unsigned shift = 0, lastZeros = 0;
    std::int64_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t d = minus(v[i], last);
        last = v[i];
        if (d == 0) {
            ++run;
            continue;
        }
        if (run > 0) bits += 2 * static_cast<std::size_t>(std::bit_width(run));
        run = 0;
        const auto zeros = static_cast<unsigned>(std::countr_zero(static_cast<std::uint64_t>(d)));
        unsigned to = shift;
        if (zeros < shift) to = zeros;
        else if (zeros >= shift + rise && lastZeros >= shift + rise) to = std::min(zeros, lastZeros);
        lastZeros = zeros;
        if (to != shift) bits += shiftToken;
        shift = to;
        bits += valueBits(zigzag(d >> shift));
    }
    if (run > 0) bits += 2 * static_cast<std::size_t>(std::bit_width(run));
    return bits;
}

// The format before: the eight width classes with a unary tag, the shift
// token 1 + 8 ones + 0 + 6 bits.
std::size_t formerBits(const std::int64_t* v, std::size_t n) {
    return shiftedBits(v, n, 0, 16, [](std::uint64_t u) {
        static constexpr unsigned width[] = {4, 8, 12, 16, 24, 32, 48, 64};
        std::uint64_t base = 1;
        unsigned k = 0;
        while (k < 7 && u - base >= (std::uint64_t{1} << width[k])) base += std::uint64_t{1} << width[k++];
        return std::size_t{k + 2 + width[k]};
    });
}

// The adaptive widths (the ten-bit mark, then per value bit 1, the change of
// u's bit width from the last value's, and u below its top bit), with a code
// for the width change c: change(c) is its bits, change(kEscape) those of the
// escape to a width or a shift in 7 bits.
constexpr int kEscape = 1000;
std::size_t widthBits(const std::int64_t* v, std::size_t n, std::size_t (*change)(int), unsigned rise = 8) {
    unsigned last = 1;
    return shiftedBits(
        v, n, 10, 1 + change(kEscape) + 6,
        [&](std::uint64_t u) {
            const auto w = static_cast<unsigned>(std::bit_width(u));
            const std::size_t bits = 1 + change(static_cast<int>(w) - static_cast<int>(last)) + (w - 1);
            last = w;
            return bits;
        },
        rise);
}

// The width-change codes measured: the magnitude m = |c| by its bit width b
// (0 for no change), class b's prefix in Prefix[b] bits, then for m > 0 a sign
// and m below its top bit; a b past the classes, and the shift, take the
// escape: the last prefix, then 7 bits.
template <unsigned... Prefix>
std::size_t magnitudeClasses(int c) {
    static constexpr unsigned prefix[] = {Prefix...};
    constexpr unsigned classes = sizeof...(Prefix) - 1; // the last is the escape's
    const auto m = static_cast<unsigned>(c < 0 ? -c : c);
    const auto b = static_cast<unsigned>(std::bit_width(m));
    if (c == kEscape || b >= classes) return prefix[classes] + 7;
    return prefix[b] + (b > 0 ? b : 0);
}

// Takes the size from the encoder's own byte buffer, so the result is already a multiple of 8,
// unlike the bit counts of the other methods.
std::size_t chosenBits(const std::int64_t* v, std::size_t n) {
    BlockEncoder block;
    for (std::size_t i = 0; i < n; ++i) appendValue(block, v[i]);
    return block.bytes.size() * 8;
}

struct Method {
    const char* name;
    std::size_t (*bits)(const std::int64_t*, std::size_t);
};
const Method kMethods[] = {
    {"chosen: delta, shift, zig-zag, adaptive widths, zero runs", chosenBits},
    {"the format before: width classes", formerBits},
    {"widths by 0 / 10s / 110sb / 111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<1, 2, 3, 3>); }},
    {"widths by 00 / 01s / 10sb / 110sbb / 111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<2, 2, 2, 3, 3>); }},
    {"widths by 0 / 10s / 110sb / 1110sbb / 1111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<1, 2, 3, 4, 4>); }},
    {"widths by 0 / 10s / 110sb / 1110sbb / 11110sbbb / 11111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<1, 2, 3, 4, 5, 5>); }},
    {"widths by 00 / 01s / 100sb / 101sbb / 110sbbb / 111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<2, 2, 3, 3, 3, 3>); }},
    {"widths by 00 / 01s / 10sb / 1100sbb / 1101sbbb / 111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<2, 2, 2, 4, 4, 3>); }},
    {"widths by 00 / 01s / 10sb / 110sbb / 1110sbbb / 11110sbbbb / 11111+7",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<2, 2, 2, 3, 4, 5, 5>); }},
    {"chosen, the shift rising on 4 more zero bits (as before)",
     [](const std::int64_t* v, std::size_t n) { return widthBits(v, n, magnitudeClasses<2, 2, 2, 3, 4, 4>, 4); }},
    {"the format before without the shift",
     [](const std::int64_t* v, std::size_t n) { return deltaClassBits(v, n, true); }},
    {"the format before with 1 bit a zero, no runs, no shift",
     [](const std::int64_t* v, std::size_t n) { return deltaClassBits(v, n, false); }},
    {"delta of delta, zig-zag, width classes, runs", deltaOfDeltaBits},
    {"XOR'd doubles", xorFloatBits},
    {"delta, zig-zag, byte varints (the first codec)", varintBits},
};

// Bytes per value of each group, blocks of kBlock values (a series' last
// block may be shorter); a block's bytes are whole bytes, as stored.
void printSizes(const char* title, const std::vector<Series>& all) {
    std::map<std::string, std::pair<std::vector<double>, std::size_t>> groups; // bytes per method, values
    // The map sorts its keys, so this list keeps the groups in the order the series first bring
    // them up.
    std::vector<std::string> order;
    std::vector<double> totalBytes(std::size(kMethods), 0);
    std::size_t totalValues = 0;
    for (const auto& s : all) {
        const std::string g = groupOf(s.name);
        auto& entry = groups[g];
        if (entry.first.empty()) {
            entry.first.assign(std::size(kMethods), 0);
            order.push_back(g);
        }
        // A series of 3,700 values gives blocks of 1,800, 1,800 and 100. An empty series adds no
        // block.
        for (std::size_t at = 0; at < s.values.size(); at += kBlock) {
            const std::size_t n = std::min(kBlock, s.values.size() - at);
            for (std::size_t m = 0; m < std::size(kMethods); ++m) {
                // Rounding up happens per block, before summing, as each block is stored by
                // itself: 13 bits count as 2 bytes.
                const double bytes = static_cast<double>((kMethods[m].bits(s.values.data() + at, n) + 7) / 8);
                entry.first[m] += bytes;
                totalBytes[m] += bytes;
            }
            entry.second += n;
            totalValues += n;
        }
    }
    std::printf("### %s\n\nBytes per stored value, one-hour blocks of %zu values.\n\n| group | series | values |",
                title, kBlock, totalValues);
    for (const auto& m : kMethods) std::printf(" %s |", m.name);
    std::printf("\n|---|---:|---:|");
    for (std::size_t m = 0; m < std::size(kMethods); ++m) std::printf("---:|");
    std::printf("\n");
    for (const auto& g : order) {
        const auto& [bytes, values] = groups[g];
        const auto count = std::count_if(all.begin(), all.end(), [&](const Series& s) { return groupOf(s.name) == g; });
        std::printf("| %s | %td | %zu |", g.c_str(), count, values);
        for (std::size_t m = 0; m < std::size(kMethods); ++m) {
            std::printf(m == 0 ? " **%.3f** |" : " %.3f |", bytes[m] / static_cast<double>(values));
        }
        std::printf("\n");
    }
    std::printf("| **all** | %zu | %zu |", all.size(), totalValues);
    for (std::size_t m = 0; m < std::size(kMethods); ++m) {
        std::printf(" **%.3f** |", totalBytes[m] / static_cast<double>(totalValues));
    }
    std::printf("\n\n");
}

// Loaded on the first call and kept. The benchmarks call this while passing arguments, so reading
// the file falls outside the timed loop.
const std::vector<Series>& recorded() {
    static const std::vector<Series> series = loadRecorded();
    return series;
}
const std::vector<Series>& synthetic() {
    // The fixed seed makes the data the same from run to run, and kBlock steps fill exactly one
    // block per series.
    static const std::vector<Series> series = synthesize(kBlock, 20261217);
    return series;
}

// ---- speed ---------------------------------------------------------------------

void encodeAll(benchmark::State& state, const std::vector<Series>& all) {
    if (all.empty()) return state.SkipWithError("no readings (bench/data/readings.csv)");
    std::size_t values = 0, bytes = 0;
    BlockEncoder block;
    for (auto _ : state) {
        for (const auto& s : all) {
            for (std::size_t at = 0; at < s.values.size(); at += kBlock) {
                // One encoder serves every block, so it must be cleared first, or a block would
                // carry on from the values of the last.
                clearBlock(block);
                const std::size_t end = std::min(s.values.size(), at + kBlock);
                for (std::size_t i = at; i < end; ++i) appendValue(block, s.values[i]);
                benchmark::DoNotOptimize(block.bytes.data());
                values += end - at;
                bytes += block.bytes.size();
            }
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(values));
    // Both totals grow over all iterations, so their ratio does not depend on how many the library
    // chose to run.
    state.counters["bytes_per_value"] = static_cast<double>(bytes) / static_cast<double>(values);
    // The rate is values × 1e-9 per second, and inverting it gives nanoseconds per value:
    // 2,000,000 values in 0.01 s make 0.2, inverted 5 ns.
    state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(values) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void decodeAll(benchmark::State& state, const std::vector<Series>& all) {
    if (all.empty()) return state.SkipWithError("no readings (bench/data/readings.csv)");
    // All blocks are encoded before the timed loop, so that only decoding is measured.
    std::vector<BlockEncoder> blocks;
    for (const auto& s : all) {
        for (std::size_t at = 0; at < s.values.size(); at += kBlock) {
            BlockEncoder& block = blocks.emplace_back();
            for (std::size_t i = at; i < std::min(s.values.size(), at + kBlock); ++i) appendValue(block, s.values[i]);
        }
    }
    std::size_t values = 0;
    std::vector<std::int64_t> out;
    // Room for a full block up front, and clear() keeps it, so the loop does not time the growth
    // of the vector.
    out.reserve(kBlock);
    for (auto _ : state) {
        for (const auto& block : blocks) {
            out.clear();
            // The number of values is handed over beside the bytes. A failed decode ends the
            // benchmark with an error rather than reporting a time for partial work.
            if (!decodeBlock(block.bytes, block.count, out)) return state.SkipWithError("a block did not decode");
            benchmark::DoNotOptimize(out.data());
            values += block.count;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(values));
    state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(values) * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EncodeRecorded(benchmark::State& state) { encodeAll(state, recorded()); }
void BM_DecodeRecorded(benchmark::State& state) { decodeAll(state, recorded()); }
void BM_EncodeSynthetic(benchmark::State& state) { encodeAll(state, synthetic()); }
void BM_DecodeSynthetic(benchmark::State& state) { decodeAll(state, synthetic()); }
BENCHMARK(BM_EncodeRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRecorded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeSynthetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSynthetic)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--sizes") == 0) {
        std::size_t steps = recorded().empty() ? 0 : recorded().front().values.size();
        const std::string title = "Recorded on this machine (" + std::to_string(steps) + " steps of 2 s)";
        printSizes(title.c_str(), recorded());
        const auto larger = loadRecorded(HOSTPULSE_BENCH_DATA "/readings-15-cores.csv");
        if (!larger.empty()) {
            const std::string title15 = "Recorded on this machine, 15 cores (" +
                                        std::to_string(larger.front().values.size()) + " steps of 2 s)";
            printSizes(title15.c_str(), larger);
        }
        printSizes("Synthetic: 64 cores, 16 interfaces, 16 disks, 16 volumes (an hour, seeded)", synthetic());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

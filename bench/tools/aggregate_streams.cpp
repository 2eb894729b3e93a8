// Measures ways of coding the aggregate tiers' three streams (min, average,
// max per point) on the blocks of a store file: each minute- and hour-tier
// block is decoded and coded again by the block codec in each layout, and
// the bytes per point printed per tier.
//   aggregate_streams PATH...
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/block_data.hpp"
#include "archive/codec.hpp"
#include "archive/sqlite.hpp"

using namespace hostpulse::archive;

namespace {

using Values = std::vector<std::int64_t>;

std::size_t coded(const Values& v) {
    BlockEncoder e;
    for (const std::int64_t x : v) appendValue(e, x);
    return e.bytes.size() + (e.bytes.size() < 128 ? 1 : 2);
}

// The stream the codec would see to code `v` itself, not its change from
// one point to the next: the running sums (the codec codes their differences).
Values sums(const Values& v) {
    Values out;
    std::uint64_t s = 0;
    for (const std::int64_t x : v) {
        s += static_cast<std::uint64_t>(x);
        out.push_back(static_cast<std::int64_t>(s));
    }
    return out;
}

Values minus(const Values& a, const Values& b) {
    Values out(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] - b[i];
    return out;
}

struct Layout {
    const char* name;
    std::function<std::size_t(const BlockPoints&)> bytes;
};

} // namespace

int main(int argc, char** argv) {
    const std::vector<Layout> layouts = {
        {"min, avg, max (now)", [](const BlockPoints& p) { return coded(p.min) + coded(p.avg) + coded(p.max); }},
        {"avg, avg-min, max-avg",
         [](const BlockPoints& p) {
             return 1 + coded(p.avg) + coded(minus(p.avg, p.min)) + coded(minus(p.max, p.avg));
         }},
        {"avg, max-min, avg-min",
         [](const BlockPoints& p) {
             return 1 + coded(p.avg) + coded(minus(p.max, p.min)) + coded(minus(p.avg, p.min));
         }},
        {"avg, avg-min, max-avg, not differenced",
         [](const BlockPoints& p) {
             return 1 + coded(p.avg) + coded(sums(minus(p.avg, p.min))) + coded(sums(minus(p.max, p.avg)));
         }},
        {"avg, then each spread the smaller of differenced or not",
         [](const BlockPoints& p) {
             const Values lo = minus(p.avg, p.min), hi = minus(p.max, p.avg);
             return 1 + coded(p.avg) + std::min(coded(lo), coded(sums(lo))) + std::min(coded(hi), coded(sums(hi)));
         }},
        {"min, max-min, avg-min",
         [](const BlockPoints& p) {
             return 1 + coded(p.min) + coded(minus(p.max, p.min)) + coded(minus(p.avg, p.min));
         }},
    };
    for (int a = 1; a < argc; ++a) {
        auto opened = sql::open(argv[a], sql::OpenMode::ReadOnly);
        if (!opened.status) return 1;
        for (int tier = 1; tier <= 2; ++tier) {
            auto st = sql::prepare(opened.db, "SELECT count, data FROM blocks WHERE tier = ?");
            if (!st) return 1;
            (void)st.value().bind(1, static_cast<std::int64_t>(tier));
            std::vector<std::size_t> total(layouts.size());
            std::int64_t points = 0, stored = 0;
            while (true) {
                auto more = st.value().step();
                if (!more || !more.value()) break;
                const auto count = static_cast<std::size_t>(st.value().columnInt(0));
                const std::string data = st.value().columnBlob(1);
                BlockPoints p;
                if (!decodeBlockData(tier, data, count, p)) continue;
                points += static_cast<std::int64_t>(count);
                stored += static_cast<std::int64_t>(data.size());
                for (std::size_t l = 0; l < layouts.size(); ++l) total[l] += layouts[l].bytes(p);
            }
            std::printf("%s tier %d: %lld points, %.3f B/point stored\n", argv[a], tier, static_cast<long long>(points),
                        static_cast<double>(stored) / static_cast<double>(points));
            for (std::size_t l = 0; l < layouts.size(); ++l) {
                std::printf("  %-58s %.3f B/point\n", layouts[l].name,
                            static_cast<double>(total[l]) / static_cast<double>(points));
            }
        }
    }
    return 0;
}

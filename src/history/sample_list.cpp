/*
 * Packs history entries into fixed-size samples, unpacks them again, and writes them as JSON. A
 * timestamp in the usual form becomes a number of its 14 digits; other text is kept in the list's
 * texts, and the sample holds its index marked with kTextTimestamp. Samples, texts and the
 * unwritable count must change together: pushSample adds to all three and dropOldest takes from
 * them. Writing goes from appendDocument through appendSampleText for each sample.
 */
#include "history/sample_list.hpp"

#include <charconv>
#include <cmath>

#include "base/json/write.hpp"

namespace hostpulse::history {
namespace {

// The digit positions of "MM/DD/YYYY HH:MM:SS".
constexpr int kDigitAt[14] = {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15, 17, 18};
constexpr char kForm[] = "00/00/0000 00:00:00";

// Checks digits and separators only, not calendar ranges, so every accepted text unpacks to the
// same characters. "03/07/2024 09:05:01" becomes 3072024090501. The result stays below 10^14, so
// it never reaches the bits from 2^47 up, where the text mark has to lie.
bool packTimestamp(const std::string& text, std::uint64_t& packed) {
    if (text.size() != 19) return false;
    std::uint64_t value = 0;
    int next = 0;
    for (int i = 0; i < 19; ++i) {
        const char c = text[static_cast<std::size_t>(i)];
        if (next < 14 && kDigitAt[next] == i) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            ++next;
        } else if (c != kForm[i]) {
            return false;
        }
    }
    packed = value;
    return true;
}

// Fills the digits from the last position back, so leading zeros dropped by the number return as
// '0'. The text gets no terminating null.
void unpackTimestamp(std::uint64_t packed, char (&text)[19]) {
    for (int i = 0; i < 19; ++i) text[i] = kForm[i];
    for (int k = 13; k >= 0; --k) {
        text[kDigitAt[k]] = static_cast<char>('0' + packed % 10);
        packed /= 10;
    }
}

// The writer's form of a finite value. Whole numbers below 10^15 (a memory
// reading is one) are their integer digits in either form, and far cheaper
// to write that way; -0 keeps its sign through the writer.
void appendNumber(std::string& out, double v) {
    // The range tests come before the cast because converting a NaN or an out-of-range double to
    // an integer is undefined. 42.0 is written here as "42", while 42.5 goes on to appendDouble.
    if (v != 0 && v > -1e15 && v < 1e15 && v == static_cast<double>(static_cast<std::int64_t>(v))) {
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(v));
        out.append(digits, static_cast<std::size_t>(r.ptr - digits));
        return;
    }
    json::detail::appendDouble(out, v);
}

std::size_t unwritableIn(const PackedSample& s) {
    return static_cast<std::size_t>(!std::isfinite(s.cpu)) + static_cast<std::size_t>(!std::isfinite(s.memory));
}

} // namespace

void pushSample(SampleList& list, const HistoryEntry& entry) {
    list.present = true;
    PackedSample s{0, entry.CPUHistory, entry.MemoryHistory};
    if (!packTimestamp(entry.Timestamp, s.timestamp)) {
        // The index is taken before the push, so it names the slot about to be filled: with two
        // texts held, the new one gets index 2.
        s.timestamp = kTextTimestamp | list.texts.size();
        list.texts.push_back(entry.Timestamp);
    }
    // Counts values, not samples: a sample with both numbers non-finite adds 2.
    list.unwritable += unwritableIn(s);
    list.samples.push_back(s);
}

HistoryEntry sampleAt(const SampleList& list, std::size_t i) {
    const PackedSample& s = list.samples[i];
    HistoryEntry e{{}, s.cpu, s.memory};
    if (s.timestamp & kTextTimestamp) {
        e.Timestamp = list.texts[s.timestamp & ~kTextTimestamp];
    } else {
        char text[19];
        unpackTimestamp(s.timestamp, text);
        e.Timestamp.assign(text, sizeof text);
    }
    return e;
}

HistoricalData toHistoricalData(const SampleList& list) {
    HistoricalData data;
    if (!list.present) return data;
    data.Entries.emplace();
    data.Entries->reserve(list.samples.size());
    for (std::size_t i = 0; i < list.samples.size(); ++i) data.Entries->push_back(sampleAt(list, i));
    return data;
}

SampleList fromHistoricalData(const HistoricalData& data) {
    SampleList list;
    if (!data.Entries) return list;
    // Set here as well as in pushSample, because an empty list never reaches the loop and would
    // otherwise turn into an absent one.
    list.present = true;
    list.samples.reserve(data.Entries->size());
    for (const HistoryEntry& e : *data.Entries) pushSample(list, e);
    return list;
}

void dropOldest(SampleList& list, std::size_t count) {
    if (count > list.samples.size()) count = list.samples.size();
    // Has to run before the erase, while the dropped samples can still be read.
    for (std::size_t i = 0; i < count; ++i) list.unwritable -= unwritableIn(list.samples[i]);
    list.samples.erase(list.samples.begin(), list.samples.begin() + static_cast<std::ptrdiff_t>(count));
    if (list.texts.empty()) return;
    // Keep only the texts still referred to, renumbered.
    std::vector<std::string> kept;
    // Moving each text out relies on one sample per text, which pushSample ensures. If the first
    // of three texts was dropped, indexes 1 and 2 become 0 and 1.
    for (PackedSample& s : list.samples) {
        if (!(s.timestamp & kTextTimestamp)) continue;
        kept.push_back(std::move(list.texts[s.timestamp & ~kTextTimestamp]));
        s.timestamp = kTextTimestamp | (kept.size() - 1);
    }
    list.texts = std::move(kept);
}

bool sameSamples(const SampleList& a, const SampleList& b) {
    if (a.present != b.present || a.samples.size() != b.samples.size()) return false;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        const PackedSample& x = a.samples[i];
        const PackedSample& y = b.samples[i];
        // Compare values bit for bit would call -0 and 0 the same with ==; the
        // writer tells them apart, so do we.
        if (std::signbit(x.cpu) != std::signbit(y.cpu) || std::signbit(x.memory) != std::signbit(y.memory))
            return false;
        // NaN counts as equal to NaN here; with plain == a list holding one would differ even from
        // its own copy.
        if (!(x.cpu == y.cpu || (std::isnan(x.cpu) && std::isnan(y.cpu)))) return false;
        if (!(x.memory == y.memory || (std::isnan(x.memory) && std::isnan(y.memory)))) return false;
        const bool xText = x.timestamp & kTextTimestamp;
        const bool yText = y.timestamp & kTextTimestamp;
        if (xText != yText) return false;
        // Texts are compared by content, since equal lists may hold them at different indexes.
        if (!xText ? x.timestamp != y.timestamp
                   : a.texts[x.timestamp & ~kTextTimestamp] != b.texts[y.timestamp & ~kTextTimestamp]) {
            return false;
        }
    }
    return true;
}

// Writes one entry without a separator; callers place the commas. A packed timestamp holds only
// digits, slashes, colons and a space, so it needs no escaping and is quoted directly.
void appendSampleText(std::string& out, const SampleList& list, std::size_t i) {
    const PackedSample& s = list.samples[i];
    out += "{\"timestamp\":";
    if (s.timestamp & kTextTimestamp) {
        json::detail::appendString(out, list.texts[s.timestamp & ~kTextTimestamp]);
    } else {
        char text[21];
        text[0] = '"';
        text[20] = '"';
        char digits[19];
        unpackTimestamp(s.timestamp, digits);
        for (int k = 0; k < 19; ++k) text[k + 1] = digits[k];
        out.append(text, sizeof text);
    }
    out += ",\"cpu_history\":";
    appendNumber(out, s.cpu);
    out += ",\"memory_history\":";
    appendNumber(out, s.memory);
    out += '}';
}

// On failure out is left untouched, because the refused value is found before anything is
// appended.
bool appendDocument(std::string& out, const SampleList& list, std::string& error) {
    if (list.unwritable > 0) {
        // The first refused value in document order names the error, as the writer does.
        for (const PackedSample& s : list.samples) {
            for (double v : {s.cpu, s.memory}) {
                if (!std::isfinite(v)) {
                    error = json::detail::unsupportedValue(v);
                    return false;
                }
            }
        }
    }
    if (!list.present) {
        out += "{\"historical_data\":null}\n";
        return true;
    }
    // About 85 bytes an entry in the sampler's form.
    out.reserve(out.size() + 24 + list.samples.size() * 88);
    out += "{\"historical_data\":[";
    for (std::size_t i = 0; i < list.samples.size(); ++i) {
        if (i > 0) out += ',';
        appendSampleText(out, list, i);
    }
    // saveInPlace writes new entries over exactly these three closing bytes, so its offset and its
    // own ending must match this text.
    out += "]}\n";
    return true;
}

} // namespace hostpulse::history

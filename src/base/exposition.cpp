/*
 * Builds metric families as text at the end of the caller's string. The one-sample helpers write a
 * family's head and then its sample line, and both of these pass free text through one escaping
 * routine, which differs between help and label values only in the double quote. Nothing is kept
 * between calls, so the caller decides the order of families and must write a head before the
 * samples that belong to it.
 */
#include "base/exposition.hpp"

#include <charconv>
#include <cmath>

#include "base/json/utf8.hpp"

namespace hostpulse::exposition {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Appends `text` with backslash and line feed escaped, and the double quote
// too when `quote`; a byte that starts no UTF-8 sequence becomes U+FFFD, so
// one odd byte in a name never makes the whole scrape unreadable.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Bytes that need no change are copied in runs, not one by one. For a"b as a label value, a is
    // flushed, the escaped quote is added, and b goes out with the last flush.
    const auto* run = p; // start of bytes not yet copied
    auto flush = [&](const unsigned char* upTo) {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(upTo - run));
    };
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c == '\\' || c == '\n' || (quote && c == '"')) {
                flush(p);
                out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : "\\\"";
                // The run restarts past the replaced byte; otherwise the next flush would copy the
                // raw byte as well.
                run = ++p;
            } else {
                ++p;
            }
            continue;
        }
        const std::size_t n = json::detail::utf8SequenceLength(p, end);
        // Only one byte is skipped, so scanning resumes at the very next one and each rejected
        // byte gets its own replacement character.
        if (n == 0) {
            flush(p);
            out += kReplacement;
            run = ++p;
        } else {
            p += n;
        }
    }
    // Copies what follows the last replacement, or the whole text if nothing was replaced.
    flush(p);
}

void appendLabels(std::string& out, std::initializer_list<Label> labels) {
    if (labels.size() == 0) return;
    out += '{';
    bool first = true;
    for (const Label& l : labels) {
        if (!first) out += ',';
        first = false;
        // The label name goes out as given; only the value is escaped.
        out += l.name;
        out += "=\"";
        appendLabelValue(out, l.value);
        out += '"';
    }
    out += '}';
}

} // namespace

void appendHelpText(std::string& out, std::string_view help) { appendEscaped(out, help, false); }

void appendLabelValue(std::string& out, std::string_view value) { appendEscaped(out, value, true); }

void appendValue(std::string& out, double value) {
    // NaN and the infinities are spelled out here because to_chars would write nan and inf, not
    // the spellings of this format.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room and its error code is not looked at.
    char buf[32];
    // Shortest digits that read back to the same double; integral values below
    // 2^53 come out as plain integers, others as e.g. 1e+21 or 1.5e-07.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

void appendValue(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so this always fits.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, end);
}

void appendFamilyHead(std::string& out, std::string_view name, std::string_view help, std::string_view type) {
    out += "# HELP ";
    out += name;
    out += ' ';
    appendHelpText(out, help);
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void appendSample(std::string& out, std::string_view name, std::initializer_list<Label> labels, double value) {
    out += name;
    appendLabels(out, labels);
    out += ' ';
    appendValue(out, value);
    out += '\n';
}

// Kept apart from the double overload so that integers above 2^53 keep all their digits.
void appendSample(std::string& out, std::string_view name, std::initializer_list<Label> labels, std::uint64_t value) {
    out += name;
    appendLabels(out, labels);
    out += ' ';
    appendValue(out, value);
    out += '\n';
}

void appendCounter(std::string& out, std::string_view name, std::string_view help, double value) {
    appendFamilyHead(out, name, help, "counter");
    appendSample(out, name, {}, value);
}

void appendGauge(std::string& out, std::string_view name, std::string_view help, double value) {
    appendFamilyHead(out, name, help, "gauge");
    appendSample(out, name, {}, value);
}

void appendGauge(std::string& out, std::string_view name, std::string_view help, std::uint64_t value) {
    appendFamilyHead(out, name, help, "gauge");
    appendSample(out, name, {}, value);
}

void appendInfo(std::string& out, std::string_view name, std::string_view help, std::initializer_list<Label> labels) {
    appendFamilyHead(out, name, help, "gauge");
    // The explicit type picks the integer overload; a plain 1 would convert equally well to double
    // and make the call ambiguous.
    appendSample(out, name, labels, std::uint64_t{1});
}

} // namespace hostpulse::exposition

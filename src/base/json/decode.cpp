/*
 * Walks JSON text in place with one cursor, p_, turning strings, numbers and keys into C++ values
 * and stepping over the rest. The text must have passed the grammar check: most loops stop at a
 * quote or bracket without testing for the end. The cursor stands on a value's first byte before a
 * read and just behind the value after it. A mismatch doesn't stop the walk: the first one is kept
 * in error_ with its path, the value is passed over and decoding goes on.
 */
#include "base/json/decode.hpp"

#include <array>
#include <vector>

#include "base/json/utf8.hpp"

namespace hostpulse::json::detail {

namespace {

// String bytes that need no attention: ASCII other than '"', '\\' (control
// bytes cannot occur, the text has been checked).
constexpr std::array<bool, 256> kPlainAscii = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

// Every byte but '"' and '\\', for stepping over strings.
constexpr std::array<bool, 256> kStringBody = [] {
    std::array<bool, 256> t{};
    t.fill(true);
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

constexpr std::array<bool, 256> kNumberByte = [] {
    std::array<bool, 256> t{};
    for (char c : std::string_view("0123456789+-.eE")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

unsigned hexValue(char c) {
    if (c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

unsigned hex4(const char* p) {
    return hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]);
}

// Takes a code point up to U+10FFFF that is not a surrogate; unescape sees to both. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    char b[4];
    std::size_t n;
    if (c < 0x80) {
        b[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | (c >> 6));
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (c >> 12));
        b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (c >> 18));
        b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

// Decodes the escape at `p` (a backslash) onto `out`; returns what follows it.
// A \u escape of a lone surrogate gives U+FFFD.
const char* unescape(const char* p, std::string& out) {
    switch (p[1]) {
    case 'b': out.push_back('\b'); return p + 2;
    case 'f': out.push_back('\f'); return p + 2;
    case 'n': out.push_back('\n'); return p + 2;
    case 'r': out.push_back('\r'); return p + 2;
    case 't': out.push_back('\t'); return p + 2;
    case 'u': break;
    default: out.push_back(p[1]); return p + 2; // " \ /
    }
    char32_t c = hex4(p + 2);
    p += 6;
    if (c >= 0xD800 && c <= 0xDFFF) {
        // The checked text ends every string with '"', so p[0] and, when p[0]
        // is a backslash, p[1] and the four digits of a \u are there to read.
        if (c <= 0xDBFF && p[0] == '\\' && p[1] == 'u') {
            const char32_t low = hex4(p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The high half gives the upper ten bits, the low half the lower ten: D83D DE00 is
                // 0x10000 + 0xF400 + 0x200 = U+1F600.
                appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                return p + 6;
            }
        }
        c = 0xFFFD;
    }
    appendUtf8(out, c);
    return p;
}

// True when a number that from_chars found out of range is too small rather
// than too large: its leading nonzero digit stands below the units.
bool isTiny(std::string_view number) {
    std::size_t i = number[0] == '-' ? 1 : 0;
    long long integerDigits = 0;
    long long firstNonZero = -1; // position among all mantissa digits
    long long position = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        const char c = number[i];
        if (c == '.') continue;
        if (firstNonZero < 0 && c != '0') firstNonZero = position;
        if (i < number.find('.')) ++integerDigits;
        ++position;
    }
    long long exponent = 0;
    if (i < number.size()) {
        ++i;
        const bool negative = number[i] == '-';
        if (number[i] == '+' || number[i] == '-') ++i;
        for (; i < number.size(); ++i) {
            // Digits stop being added once the value reaches 1e9, so a very long exponent cannot
            // overflow.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // This is the power of ten of the leading nonzero digit. 1e-400 gives 1 - 1 - 0 - 400 = -400,
    // too small; 0.001e400 gives 1 - 1 - 3 + 400 = 397, too large.
    return integerDigits - 1 - firstNonZero + exponent < 0;
}

// A number as quoted in a message, shortened when it is very long.
std::string quoteNumber(std::string_view number) {
    constexpr std::size_t kMax = 40;
    if (number.size() <= kMax) return std::string(number);
    return std::string(number.substr(0, kMax)) + "...";
}

// The chain runs from the value up to the root, so it is collected first and printed in reverse,
// giving text such as servers[2].port.
std::string location(const Path* path) {
    if (!path) return "the top level";
    std::vector<const Path*> chain;
    for (const Path* p = path; p; p = p->parent) chain.push_back(p);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path& p = **it;
        // A null data pointer marks an array index; an empty map key still has a non-null one and
        // so is not mistaken for an index.
        if (p.key.data() == nullptr) {
            text += '[' + std::to_string(p.index) + ']';
        } else {
            if (!text.empty()) text += '.';
            text += p.key;
        }
    }
    return text;
}

} // namespace

bool isIntegerLiteral(std::string_view number) { return number.find_first_of(".eE") == std::string_view::npos; }

void Decoder::skipValue() {
    switch (*p_) {
    case '"':
        for (++p_;; p_ += 2) { // steps over an escape's backslash and next byte
            while (kStringBody[static_cast<unsigned char>(*p_)]) ++p_;
            if (*p_ == '"') break;
        }
        ++p_;
        return;
    case '{':
    case '[': {
        // One counter serves both bracket kinds, since the checked text nests them properly.
        // Strings go through skipValue so that a bracket inside one isn't counted; nested
        // containers add to depth, not to the call stack.
        std::size_t depth = 0;
        do {
            const char c = *p_;
            if (c == '"') {
                skipValue();
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') --depth;
            ++p_;
        } while (depth > 0);
        return;
    }
    case 't': p_ += 4; return;
    case 'f': p_ += 5; return;
    case 'n': p_ += 4; return;
    default: readNumber(); return;
    }
}

void Decoder::readString(std::string& out) {
    const char* p = p_ + 1;
    const char* run = p;
    while (kPlainAscii[static_cast<unsigned char>(*p)]) ++p;
    if (*p == '"') { // the common case: plain ASCII, nothing to unescape
        out.assign(run, p);
        p_ = p + 1;
        return;
    }
    out.assign(run, p);
    // From here run marks the start of the bytes not yet copied. Plain ASCII and valid multi-byte
    // sequences just lengthen it; an escape or an invalid byte flushes it, writes its own output
    // and restarts it behind.
    run = p;
    for (;;) {
        while (kPlainAscii[static_cast<unsigned char>(*p)]) ++p;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') break;
        if (c == '\\') {
            out.append(run, p);
            run = p = unescape(p, out);
            continue;
        }
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        const std::size_t n = utf8SequenceLength(u, reinterpret_cast<const unsigned char*>(end_));
        if (n != 0) {
            p += n;
            continue;
        }
        out.append(run, p);
        out.append(kReplacement);
        // Only one byte is passed over, so each byte that starts no valid sequence gets its own
        // U+FFFD.
        run = ++p;
    }
    out.append(run, p);
    p_ = p + 1;
}

std::string_view Decoder::readKey() {
    const char* start = p_ + 1;
    const char* p = start;
    while (kPlainAscii[static_cast<unsigned char>(*p)]) ++p;
    std::string_view key;
    // The common key is a view into the text, with no copy. One with an escape or a non-ASCII byte
    // goes through keyScratch_; p_ has not moved yet, so readString still starts at the opening
    // quote.
    if (*p == '"') {
        key = std::string_view(start, static_cast<std::size_t>(p - start));
        p_ = p + 1;
    } else {
        readString(keyScratch_);
        key = keyScratch_;
    }
    skipBlanks();
    ++p_; // ':'
    skipBlanks();
    return key;
}

bool Decoder::enter(char close) {
    ++p_;
    skipBlanks();
    if (*p_ == close) {
        ++p_;
        return false;
    }
    return true;
}

bool Decoder::nextItem() {
    skipBlanks();
    if (*p_++ == ',') {
        skipBlanks();
        return true;
    }
    return false;
}

std::string_view Decoder::readNumber() {
    // The end test matters here: a number has no closing byte, so a top-level one may run right up
    // to end_.
    const char* start = p_;
    while (p_ < end_ && kNumberByte[static_cast<unsigned char>(*p_)]) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
}

bool Decoder::readDouble(double& target, const Path* path) {
    const std::string_view number = readNumber();
    double value = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        // Below the smallest subnormal the nearest double is zero, which is in range.
        if (!isTiny(number)) return outOfRange(path, number, "double");
        value = number[0] == '-' ? -0.0 : 0.0;
    }
    target = value;
    return true;
}

void Decoder::wrongKind(const Path* path, std::string_view expected) {
    if (!error_) {
        std::string found;
        switch (*p_) {
        case '"': found = "a string"; break;
        case '{': found = "an object"; break;
        case '[': found = "an array"; break;
        case 't':
        case 'f': found = "a boolean"; break;
        default: {
            // decode deals with null before any kind check, so a number is what is left.
            // readNumber moves p_, which must go back for the skipValue below.
            const char* start = p_;
            found = "the number " + quoteNumber(readNumber());
            p_ = start;
        }
        }
        error_ = "wrong kind of value at " + location(path) + ": expected " + std::string(expected) + ", found " +
                 found;
    }
    skipValue();
}

// Unlike wrongKind it skips nothing, as its callers have already stepped over the number with
// readNumber.
bool Decoder::outOfRange(const Path* path, std::string_view number, std::string_view type) {
    if (!error_) {
        error_ = "number " + quoteNumber(number) + " at " + location(path) + " is out of range for " +
                 std::string(type);
    }
    return false;
}

} // namespace hostpulse::json::detail

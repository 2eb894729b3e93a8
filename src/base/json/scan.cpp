/*
 * Checks the first JSON value of a text in one forward pass and reports where it begins and ends,
 * without building anything from it. scanValue makes a Scanner for the one call; its run loop
 * chooses the next state from the current byte and hands strings, numbers and literals to helpers
 * that move the shared position i_ past what they accept. A helper that returns false has already
 * recorded the cause, in cutShort_ or in error_, and run turns that into the failed Status.
 */
#include "base/json/scan.hpp"

#include <array>
#include <string>

namespace hostpulse::json::detail {

namespace {

// Bytes that may stand in a string as they are: not '"', '\\' or a control byte.
constexpr std::array<bool, 256> kPlainStringByte = [] {
    // Bytes of 0x80 and above count as plain, so this pass accepts them without checking that they
    // form UTF-8.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}();

constexpr bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The grammar as a state machine over bytes, with a stack of open containers.
class Scanner {
public:
    // Only a pointer and a length are kept, so the text must outlive the scanner. Bytes are read
    // as unsigned so that those above 0x7F index the table correctly instead of turning negative.
    explicit Scanner(std::string_view text)
        : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

    Status run(std::size_t& begin, std::size_t& end);

private:
    // ArrayFirst and ObjectFirst stand apart from Value and Key because a closing bracket may
    // directly follow the opening one but not a comma: "[]" passes, while "[1,]" fails for want of
    // a value.
    enum class State { Value, ArrayFirst, ObjectFirst, Key, Colon, AfterValue };

    bool string();
    bool number();
    bool literal(std::string_view word);
    bool fail(const char* expected);
    // Marks the input as ended inside a value; run then reports that and ignores error_.
    bool eof() {
        cutShort_ = true;
        return false;
    }
    void skipBlanks() {
        while (i_ < n_ && isBlank(s_[i_])) ++i_;
    }

    const unsigned char* s_;
    std::size_t n_;
    std::size_t i_ = 0;
    bool cutShort_ = false;
    std::string error_;
};

Status Scanner::run(std::size_t& begin, std::size_t& end) {
    skipBlanks();
    if (i_ == n_) return Status::fail("EOF");
    begin = i_;
    std::string open; // '{' or '[' for each container entered and not yet closed
    State state = State::Value;
    bool ok = true;
    while (ok) {
        // This test comes before blanks are skipped, so `end` lies right after the value: for " 7
        // x" begin is 1 and end is 2.
        if (state == State::AfterValue && open.empty()) {
            end = i_;
            return Status::ok();
        }
        skipBlanks();
        if (i_ == n_) {
            ok = eof();
            break;
        }
        const unsigned char c = s_[i_];
        switch (state) {
        case State::ArrayFirst:
            if (c == ']') {
                open.pop_back();
                ++i_;
                state = State::AfterValue;
                break;
            }
            [[fallthrough]];
        case State::Value:
            // Set before the dispatch because the helpers leave the state alone; an opening
            // bracket overrides it below.
            state = State::AfterValue;
            switch (c) {
            case '{': open.push_back('{'), ++i_, state = State::ObjectFirst; break;
            case '[': open.push_back('['), ++i_, state = State::ArrayFirst; break;
            case '"': ok = string(); break;
            case 't': ok = literal("true"); break;
            case 'f': ok = literal("false"); break;
            case 'n': ok = literal("null"); break;
            default: ok = (c == '-' || isDigit(c)) ? number() : fail("a value"); break;
            }
            break;
        case State::ObjectFirst:
            if (c == '}') {
                open.pop_back();
                ++i_;
                state = State::AfterValue;
                break;
            }
            [[fallthrough]];
        case State::Key:
            ok = c == '"' ? string() : fail("a string as object key");
            state = State::Colon;
            break;
        case State::Colon:
            ok = c == ':' ? (++i_, true) : fail("':' after an object key");
            state = State::Value;
            break;
        case State::AfterValue:
            // The stack cannot be empty here, since the first test of the loop returns in that
            // case. A closer leaves the state at AfterValue, because the closed container is
            // itself a finished value of its parent: in "[[1]]" each bracket pops one entry and
            // the empty stack ends the scan.
            if (open.back() == '{') {
                if (c == ',') {
                    state = State::Key;
                } else if (c == '}') {
                    open.pop_back();
                } else {
                    ok = fail("',' or '}' after an object member");
                }
            } else {
                if (c == ',') {
                    state = State::Value;
                } else if (c == ']') {
                    open.pop_back();
                } else {
                    ok = fail("',' or ']' after an array element");
                }
            }
            // Steps over the comma or closer. After a failure the move has no effect on the
            // message, which already holds its offset.
            ++i_;
            break;
        }
    }
    if (cutShort_) return Status::fail("unexpected EOF");
    return Status::fail(std::move(error_));
}

// Expects i_ on the opening quote and leaves it just after the closing one. Escapes are checked
// here but not translated.
bool Scanner::string() {
    ++i_; // the opening quote
    for (;;) {
        while (i_ < n_ && kPlainStringByte[s_[i_]]) ++i_;
        if (i_ == n_) return eof();
        const unsigned char c = s_[i_];
        if (c == '"') {
            ++i_;
            return true;
        }
        if (c != '\\') return fail("a printable character in a string (control bytes must be escaped)");
        if (++i_ == n_) return eof();
        switch (s_[i_]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': ++i_; break;
        case 'u':
            ++i_;
            // Any four hexadecimal digits pass; whether two escapes form a surrogate pair is not
            // examined here.
            for (int k = 0; k < 4; ++k, ++i_) {
                if (i_ == n_) return eof();
                if (!isHex(s_[i_])) return fail("a hexadecimal digit in a \\u escape");
            }
            break;
        default: return fail("an escape character (one of \" \\ / b f n r t u) after '\\'");
        }
    }
}

// Relies on run having seen '-' or a digit at i_. The number ends at the first byte that cannot
// continue it, and run judges that byte: in "[01]" the 0 is the whole number, and the 1 then fails
// as neither ',' nor ']'.
bool Scanner::number() {
    // Takes one or more digits. Input that ends here is a value cut short, so "1." gives
    // "unexpected EOF" while "1.x" is a syntax error at offset 2.
    auto digits = [&](const char* what) {
        if (i_ == n_) return eof();
        if (!isDigit(s_[i_])) return fail(what);
        while (i_ < n_ && isDigit(s_[i_])) ++i_;
        return true;
    };
    if (s_[i_] == '-') ++i_;
    if (i_ < n_ && s_[i_] == '0') {
        ++i_; // no further integer digits after a leading zero
    } else if (!digits("a digit after '-'")) {
        return false;
    }
    if (i_ < n_ && s_[i_] == '.') {
        ++i_;
        if (!digits("a digit after the decimal point")) return false;
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
        if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (!digits("a digit in the exponent")) return false;
    }
    return true;
}

// For "nulx" the first three bytes match, and the error names offset 3, expecting 'null' and
// finding 'x'.
bool Scanner::literal(std::string_view word) {
    for (char expected : word) {
        if (i_ == n_) return eof();
        if (s_[i_] != static_cast<unsigned char>(expected)) {
            error_ = std::string("'").append(word).append("'");
            return fail(nullptr);
        }
        ++i_;
    }
    return true;
}

// Forms "syntax error at byte offset N: expected X, found Y". For a literal
// the expected word is already in error_.
bool Scanner::fail(const char* expected) {
    // Needs i_ < n_, because the byte found is read for the message; callers test for the end
    // first. The expected word is taken out of error_ before error_ is overwritten.
    std::string what = expected ? std::string(expected) : std::move(error_);
    error_ = "syntax error at byte offset " + std::to_string(i_) + ": expected " + what + ", found " +
             describeByte(s_[i_]);
    return false;
}

} // namespace

std::string describeByte(unsigned char c) {
    // A space is not quoted but shown as byte 0x20, just as a line feed is shown as byte 0x0a.
    if (c > 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    static constexpr char hex[] = "0123456789abcdef";
    return std::string("byte 0x") + hex[c >> 4] + hex[c & 0xF];
}

Status scanValue(std::string_view text, std::size_t& begin, std::size_t& end) { return Scanner(text).run(begin, end); }

} // namespace hostpulse::json::detail

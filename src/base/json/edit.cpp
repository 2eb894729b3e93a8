#include "base/json/edit.hpp"

#include <cstddef>
#include <vector>

#include "base/json/fold.hpp"
#include "base/json/read.hpp"
#include "base/json/scan.hpp"
#include "base/json/write.hpp"

namespace hostpulse::json {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Member {
    Span key;   // the quoted key
    Span value; // its value's text
};

// The top-level object's members and the offset of its closing brace.
struct Layout {
    std::vector<Member> members;
    std::size_t open = 0;
    std::size_t close = 0;
};

Result<Layout> layOut(std::string_view text) {
    using R = Result<Layout>;
    std::size_t begin = 0;
    std::size_t end = 0;
    HOSTPULSE_TRY(detail::scanValue(text, begin, end));
    if (text[begin] != '{') return R::fail("the configuration is not a JSON object");
    // The scan has checked the grammar, so the walk below only finds the bounds.
    Layout layout;
    layout.open = begin;
    std::size_t at = skipBlanks(text, begin + 1);
    while (text[at] != '}') {
        Member m;
        std::size_t b = 0;
        std::size_t e = 0;
        HOSTPULSE_TRY(detail::scanValue(text.substr(at), b, e));
        m.key = {at + b, at + e};
        at = skipBlanks(text, skipBlanks(text, m.key.end) + 1); // past ':'
        HOSTPULSE_TRY(detail::scanValue(text.substr(at), b, e));
        m.value = {at + b, at + e};
        layout.members.push_back(m);
        at = skipBlanks(text, m.value.end);
        if (text[at] == ',') at = skipBlanks(text, at + 1);
    }
    layout.close = at;
    return R::of(std::move(layout));
}

// The indentation of the first member (what stands between its line's start and its key).
std::string_view indentOf(std::string_view text, const Layout& layout) {
    if (layout.members.empty()) return "  ";
    const std::size_t key = layout.members.front().key.begin;
    std::size_t start = key;
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
    if (start == 0 || text[start - 1] != '\n') return "";
    return text.substr(start, key - start);
}

} // namespace

Result<std::string> setMember(std::string_view text, std::string_view key, std::string_view valueJson) {
    using R = Result<std::string>;
    std::size_t vb = 0;
    std::size_t ve = 0;
    if (Status s = detail::scanValue(valueJson, vb, ve); !s)
        return R::fail("the value for " + std::string(key) + ": " + s.message());
    if (skipBlanks(valueJson, ve) != valueJson.size())
        return R::fail("the value for " + std::string(key) + " is more than one JSON value");
    const std::string_view value = valueJson.substr(vb, ve - vb);

    HOSTPULSE_TRY_ASSIGN(const Layout layout, layOut(text));
    std::string out(text);
    bool found = false;
    // From the last member back, so that the earlier offsets stay right.
    for (auto it = layout.members.rbegin(); it != layout.members.rend(); ++it) {
        std::string name;
        HOSTPULSE_TRY(read(text.substr(it->key.begin, it->key.end - it->key.begin), name));
        if (!detail::equalFold(name, key)) continue;
        out.replace(it->value.begin, it->value.end - it->value.begin, value);
        found = true;
    }
    if (found) return R::of(std::move(out));

    std::string member;
    const std::string_view indent = indentOf(text, layout);
    const bool multiline = layout.members.empty() || !indent.empty();
    member += multiline ? "\n" : " ";
    member += indent;
    detail::appendString(member, key);
    member += ": ";
    member += value;
    if (layout.members.empty()) {
        // "{}" or "{ }": the member on its own line, the brace on the next.
        out.replace(layout.open + 1, layout.close - layout.open - 1, member + "\n");
    } else {
        out.insert(layout.members.back().value.end, "," + member);
    }
    return R::of(std::move(out));
}

} // namespace hostpulse::json

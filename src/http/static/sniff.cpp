/*
 * Guesses a media type from a file's leading bytes by trying signatures in order, the first match
 * winning. The markup and text tests skip leading blanks, while the others compare bytes at fixed
 * offsets. The text test accepts whatever lacks certain control bytes, so it has to come after the
 * specific signatures. Nothing is kept between calls.
 */
#include "http/static/sniff.hpp"

#include <array>
#include <cstdint>

namespace hostpulse::staticsite {
namespace {

// Vertical tab (0x0B) is not in this set, and `isText` counts it as binary.
bool isBlank(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

std::string_view skipBlanks(std::string_view d) {
    std::size_t i = 0;
    while (i < d.size() && isBlank(static_cast<unsigned char>(d[i]))) ++i;
    return d.substr(i);
}

// When `d` is shorter than the prefix, `substr` returns what there is and the comparison fails, so
// no length check is needed.
bool startsWith(std::string_view d, std::string_view prefix) { return d.substr(0, prefix.size()) == prefix; }

// `pattern` at the start of `d`, where '?' in `wild` marks a byte that may be anything.
bool masked(std::string_view d, std::string_view pattern, std::string_view wild) {
    if (d.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // `wild` is indexed in step with `pattern` and must be at least as long.
        if (wild[i] != '?' && d[i] != pattern[i]) return false;
    }
    return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An HTML tag opening: the name in any letter case, then a blank or ">".
bool htmlTag(std::string_view d, std::string_view tag) {
    // The extra byte is the one that must end the name; without that test "<A" would also match
    // "<ABBR>". A tag cut off right after its name does not match. `tag` must be in upper case, as
    // only `d` is folded.
    if (d.size() < tag.size() + 1) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (upper(d[i]) != tag[i]) return false;
    }
    char next = d[tag.size()];
    return next == ' ' || next == '>';
}

bool isHTML(std::string_view d) {
    static constexpr std::array<std::string_view, 17> kTags = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    d = skipBlanks(d);
    for (std::string_view tag : kTags) {
        if (htmlTag(d, tag)) return true;
    }
    return false;
}

// Needs four bytes from `at` on. The casts through unsigned char matter where char is signed: a
// byte of 0x80 or more would otherwise spread ones over the higher bits.
std::uint32_t bigEndian32(std::string_view d, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMP4(std::string_view d) {
    if (d.size() < 12) return false;
    const std::uint32_t boxSize = bigEndian32(d, 0);
    // The whole box must lie within the bytes at hand, which keeps the brand loop in range. A box
    // size of 24 checks offsets 8, 16 and 20.
    if (boxSize % 4 != 0 || boxSize > d.size()) return false;
    if (d.substr(4, 4) != "ftyp") return false;
    // Brands at offset 8 (the major brand) and from 16 on (compatible brands);
    // offset 12 holds the minor version.
    for (std::size_t at = 8; at + 4 <= boxSize; at += 4) {
        if (at == 12) continue;
        // Three bytes are compared, so "mp41" and "mp42" both match.
        if (d.substr(at, 3) == "mp4") return true;
    }
    return false;
}

// Text: after blanks, no byte that only binary data holds.
bool isText(std::string_view d) {
    for (char ch : skipBlanks(d)) {
        auto c = static_cast<unsigned char>(ch);
        // Escape (0x1B) and bytes from 0x80 up pass, so text in UTF-8 or another 8-bit encoding
        // counts as text, as does empty data.
        if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F)) return false;
    }
    return true;
}

using namespace std::string_view_literals;

} // namespace

std::string_view detectContentType(std::string_view data) {
    // Bounds the scans below and makes the answer independent of how much more the caller passes.
    const std::string_view d = data.substr(0, kSniffLength);

    if (isHTML(d)) return "text/html; charset=utf-8";
    if (startsWith(skipBlanks(d), "<?xml")) return "text/xml; charset=utf-8";
    if (startsWith(d, "%PDF-")) return "application/pdf";
    if (startsWith(d, "%!PS-Adobe-")) return "application/postscript";
    // Byte order marks are tested before `isText`, which would reject UTF-16 for the zero bytes in
    // its ASCII characters. A mark with fewer than four bytes in all falls through to the later
    // rules.
    if (d.size() >= 4 && startsWith(d, "\xFE\xFF")) return "text/plain; charset=utf-16be";
    if (d.size() >= 4 && startsWith(d, "\xFF\xFE")) return "text/plain; charset=utf-16le";
    if (d.size() >= 4 && startsWith(d, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";
    // The `sv` suffix keeps the NUL bytes. As a plain literal the prefix would end at its first
    // byte, be empty and match any input.
    if (startsWith(d, "\x00\x00\x01\x00"sv) || startsWith(d, "\x00\x00\x02\x00"sv)) return "image/x-icon";
    if (startsWith(d, "BM")) return "image/bmp";
    if (startsWith(d, "GIF87a") || startsWith(d, "GIF89a")) return "image/gif";
    // Bytes 4 to 7 of a RIFF file hold a size and may be anything; the form type at offset 8 tells
    // WebP, AVI and WAVE apart.
    if (masked(d, "RIFF\0\0\0\0WEBPVP"sv, "RIFF????WEBPVP")) return "image/webp";
    if (startsWith(d, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (startsWith(d, "\xFF\xD8\xFF")) return "image/jpeg";
    if (masked(d, "FORM\0\0\0\0AIFF"sv, "FORM????AIFF")) return "audio/aiff";
    if (startsWith(d, "ID3")) return "audio/mpeg";
    if (startsWith(d, "OggS\x00"sv)) return "application/ogg";
    if (startsWith(d, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
    if (masked(d, "RIFF\0\0\0\0AVI "sv, "RIFF????AVI ")) return "video/avi";
    if (masked(d, "RIFF\0\0\0\0WAVE"sv, "RIFF????WAVE")) return "audio/wave";
    if (isMP4(d)) return "video/mp4";
    if (startsWith(d, "\x1A\x45\xDF\xA3")) return "video/webm";
    // The mark sits at offset 34, so 36 bytes are needed, and `substr` would throw on data shorter
    // than 34.
    if (d.size() >= 36 && d.substr(34, 2) == "LP") return "application/vnd.ms-fontobject";
    if (startsWith(d, "\x00\x01\x00\x00"sv)) return "font/ttf";
    if (startsWith(d, "OTTO")) return "font/otf";
    if (startsWith(d, "ttcf")) return "font/collection";
    if (startsWith(d, "wOFF")) return "font/woff";
    if (startsWith(d, "wOF2")) return "font/woff2";
    if (startsWith(d, "\x1F\x8B\x08")) return "application/x-gzip";
    if (startsWith(d, "PK\x03\x04")) return "application/zip";
    if (startsWith(d, "Rar!\x1A\x07\x00"sv) || startsWith(d, "Rar!\x1A\x07\x01\x00"sv)) {
        return "application/x-rar-compressed";
    }
    // Split in two because a hex escape takes as many hex digits as follow: "\x00asm" would read
    // the "a" as part of the number.
    if (startsWith(d, "\x00"
                      "asm"sv)) {
        return "application/wasm";
    }
    // Has to stay last: printable signatures such as "GIF89a" or "OTTO" would pass as text too.
    if (isText(d)) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

} // namespace hostpulse::staticsite

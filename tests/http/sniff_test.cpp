/*
 * Feeds byte strings to detectContentType and compares the exact header value that comes back. A
 * table covers the signatures one by one, with near misses placed beside the matches. Two further
 * tests cover what single rows cannot show: how far into the data the function looks, and which
 * answer wins when two could apply. The mp4 rows get their data from a small builder, so that a
 * row can state a box size that disagrees with its bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/static/sniff.hpp"

using hostpulse::staticsite::detectContentType;
using namespace std::string_literals;

namespace {

struct SniffCase {
    const char* label;
    // A std::string carries its length, so a row with the s suffix keeps its NUL bytes. A plain
    // literal ends at its first NUL: the bmp row holds three bytes.
    std::string data;
    const char* want;
};

// An ISO media file head: box size, "ftyp", major brand, minor version, compatible brands.
std::string mp4Head(std::uint32_t boxSize, const std::string& major, const std::string& compatible) {
    // boxSize is written as given and not checked against the real length. With "mp42" and "isom"
    // the result has 20 bytes, whether the box claims 16, 18 or 64.
    std::string s;
    // Most significant byte first: a size of 24 becomes 00 00 00 18 in hex.
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((boxSize >> shift) & 0xFF));
    // The s suffix matters: without it the four NULs would be an empty string and the compatible
    // brands would start at byte 12 instead of 16.
    s += "ftyp" + major + "\0\0\0\0"s + compatible;
    return s;
}

TEST(Sniff, OneCasePerRuleInOrder) {
    // A \x escape takes in all hex digits that follow, so "\x04" and "AIFF" are separate literals;
    // joined, the A would become part of the number. In the mp4 row that appends "mp41", those
    // bytes start at 16, just past the 16-byte box, and so do not count.
    const SniffCase cases[] = {
        {"html doctype after blanks", " \t\r\n\x0c<!DOCTYPE HTML><p>", "text/html; charset=utf-8"},
        {"html any case, blank after tag", "<hTmL lang=en>", "text/html; charset=utf-8"},
        {"html comment", "<!-- x -->", "text/html; charset=utf-8"},
        {"html tag needs blank or >", "<HTMLX>", "text/plain; charset=utf-8"},
        {"one-letter tag", "<b>bold</b>", "text/html; charset=utf-8"},
        {"xml after blanks", "\n <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"pdf", "%PDF-1.7 ...", "application/pdf"},
        {"postscript", "%!PS-Adobe-3.0", "application/postscript"},
        {"utf-16be bom", "\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
        {"utf-16be bom too short", "\xFE\xFF\x00"s, "application/octet-stream"},
        {"utf-16le bom", "\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
        {"utf-8 bom", "\xEF\xBB\xBFx", "text/plain; charset=utf-8"},
        {"icon", "\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
        {"cursor", "\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
        {"bmp", "BM\x36\x00", "image/bmp"},
        {"gif87", "GIF87a....", "image/gif"},
        {"gif89", "GIF89a....", "image/gif"},
        {"webp", "RIFF\x10\x20\x30\x40WEBPVP8 ", "image/webp"},
        {"png", "\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
        {"jpeg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"aiff",
         "FORM\x01\x02\x03\x04"
         "AIFF",
         "audio/aiff"},
        {"mp3 with id3", "ID3\x03", "audio/mpeg"},
        {"ogg", "OggS\x00\x02"s, "application/ogg"},
        {"midi", "MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
        {"avi",
         "RIFF\x01\x02\x03\x04"
         "AVI LIST",
         "video/avi"},
        {"wave", "RIFF\x01\x02\x03\x04WAVEfmt ", "audio/wave"},
        {"mp4 major brand", mp4Head(16, "mp42", "isom"), "video/mp4"},
        {"mp4 compatible brand", mp4Head(24, "isom", "abcdmp41"), "video/mp4"},
        {"mp4 minor version is no brand", mp4Head(16, "isom", "") + "mp41", "application/octet-stream"},
        {"mp4 box size not a multiple of 4", mp4Head(18, "mp42", "isom\0\0"s), "application/octet-stream"},
        {"mp4 box larger than data", mp4Head(64, "mp42", "isom"), "application/octet-stream"},
        {"webm", "\x1A\x45\xDF\xA3\x01", "video/webm"},
        {"eot", std::string(34, 'x') + "LP" + std::string(4, '\x01'), "application/vnd.ms-fontobject"},
        {"ttf", "\x00\x01\x00\x00\x00"s, "font/ttf"},
        {"otf", "OTTO\x00"s, "font/otf"},
        {"ttc", "ttcf\x00"s, "font/collection"},
        {"woff", "wOFF\x00"s, "font/woff"},
        {"woff2", "wOF2\x00"s, "font/woff2"},
        {"gzip", "\x1F\x8B\x08\x00"s, "application/x-gzip"},
        {"zip", "PK\x03\x04\x14\x00"s, "application/zip"},
        {"rar 4", "Rar!\x1A\x07\x00\xCF"s, "application/x-rar-compressed"},
        {"rar 5", "Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
        {"wasm",
         "\x00"
         "asm\x01\x00\x00\x00"s,
         "application/wasm"},
        {"plain text", "hello, world\n", "text/plain; charset=utf-8"},
        {"empty", "", "text/plain; charset=utf-8"},
        {"ESC is text", "\x1B[1m", "text/plain; charset=utf-8"},
        {"NUL after text", "hello\x00world"s, "application/octet-stream"},
        {"other control byte", "abc\x0E", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectContentType(c.data), c.want) << c.label;
    }
}

TEST(Sniff, LooksAtTheFirst512BytesOnly) {
    const std::string text(512, 'a');
    // The NUL is at index 512, one past the last byte looked at.
    EXPECT_EQ(detectContentType(text + "\x00"s), "text/plain; charset=utf-8");
    // Here the NUL is at index 511, the last byte inside the limit. In the case below, 510 blanks
    // leave room for just "<h".
    EXPECT_EQ(detectContentType(std::string(511, 'a') + "\x00"s), "application/octet-stream");
    // Blanks count towards the 512 bytes: a tag beyond them is not seen.
    EXPECT_EQ(detectContentType(std::string(510, ' ') + "<html>"), "text/plain; charset=utf-8");
}

TEST(Sniff, EarlierRulesWin) {
    // "BM" at the start wins over the text rule; "RIFF....WEBPVP" over the other RIFF kinds.
    EXPECT_EQ(detectContentType("BMP is a format"), "image/bmp");
    EXPECT_EQ(detectContentType("<?xml?><html>"), "text/xml; charset=utf-8");
}

} // namespace

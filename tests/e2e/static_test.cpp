/*
 * Requests files of the Website folder from a running service and compares status, headers and
 * bytes with what was put there. Each test writes its configuration and files, starts the service
 * and then talks to it over real connections, so both ways of sending a file must give the same
 * replies. One test follows the site through the loss and return of its folder, the other covers a
 * large file, its ranges and HEAD.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

namespace {

// Every case runs with the configuration's usual size from which files go out
// without a copy (absent: 64 KiB) and with every file going out that way (0).
class StaticSite : public ::testing::TestWithParam<const char*> {
protected:
    // Writes the configuration with this run's extra key, if any.
    void configure(const e2e::WorkDir& dir) const {
        // The parameter is pasted right after 3600, so it must be empty or start with a comma to
        // keep the JSON valid.
        dir.writeConfig("{\"port\": " + std::to_string(dir.port) +
                        ", \"update_interval_seconds\": 0, \"save_history_seconds\": 3600" + GetParam() + "}\n");
    }
};

std::string sizedContent(std::size_t n) {
    std::string content(n, '\0');
    // The bytes run 0, 131, 11 (262 % 251) and so on, and repeat only every 251 positions, so a
    // slice taken at a wrong offset differs unless it is off by a multiple of 251.
    for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<char>(i * 131 % 251);
    return content;
}

} // namespace

TEST_P(StaticSite, ServesTheDashboardFilesAndAnswers404WithoutThem) {
    e2e::WorkDir dir;
    configure(dir);
    dir.writeFile("Website/app.js", "console.log(1);\n");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    e2e::Response index = e2e::parse(e2e::get(dir.port, "/"));
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<!DOCTYPE html><title>hostpulse</title>\n");
    EXPECT_EQ(index.headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(index.headers["Accept-Ranges"], "bytes");

    e2e::Response script = e2e::parse(e2e::get(dir.port, "/app.js"));
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.headers["Content-Type"], "text/javascript; charset=utf-8");

    // The redirect itself is examined: the index page's own name leads to its folder, and the
    // query is kept.
    e2e::Response redirect = e2e::parse(e2e::get(dir.port, "/index.html?v=2"));
    EXPECT_EQ(redirect.status, 301);
    EXPECT_EQ(redirect.headers["Location"], "./?v=2");

    // The site's directory may go away while the service runs.
    std::filesystem::remove_all(dir.root / "work" / "Website");
    e2e::Response gone = e2e::parse(e2e::get(dir.port, "/"));
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, "404 page not found\n");
    // The API does not depend on it.
    e2e::Response api = e2e::parse(
        e2e::exchange(dir.port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
    EXPECT_EQ(api.status, 200) << api.body;
    // Once it is back, so is the site.
    dir.writeFile("Website/index.html", "<!DOCTYPE html><title>back</title>\n");
    // No restart lies between, so the folder has to be looked up again for later requests.
    e2e::Response back = e2e::parse(e2e::get(dir.port, "/"));
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, "<!DOCTYPE html><title>back</title>\n");
}

TEST_P(StaticSite, LargeFilesAndTheirRangesOnTheWire) {
    e2e::WorkDir dir;
    configure(dir);
    // 300000 bytes is above 64 KiB (65536), so this file goes out without a copy in both runs.
    const std::string content = sizedContent(300000);
    dir.writeFile("Website/big.bin", content);
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    e2e::Response whole = e2e::parse(e2e::get(dir.port, "/big.bin"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["Content-Length"], "300000");
    // A plain truth check, so a mismatch does not print the binary content.
    EXPECT_TRUE(whole.body == content);
    const std::string type = whole.headers["Content-Type"];

    // Both ends of a range are inclusive: 100000-199999 is 100000 bytes.
    e2e::Response slice = e2e::parse(e2e::exchange(
        dir.port, "GET /big.bin HTTP/1.1\r\nHost: a\r\nRange: bytes=100000-199999\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(slice.status, 206);
    EXPECT_EQ(slice.headers["Content-Range"], "bytes 100000-199999/300000");
    EXPECT_TRUE(slice.body == content.substr(100000, 100000));

    const std::string raw = e2e::exchange(
        dir.port, "GET /big.bin HTTP/1.1\r\nHost: a\r\nRange: bytes=0-9,200000-\r\nConnection: close\r\n\r\n");
    e2e::Response parts = e2e::parse(raw);
    EXPECT_EQ(parts.status, 206);
    // The length has to cover the part headers and boundaries too, not only the 10 + 100000 bytes
    // of content.
    EXPECT_EQ(parts.headers["Content-Length"], std::to_string(parts.body.size()));
    // The boundary's text is not known here, but "\r\n--" begins it, so finding that right after
    // the bytes shows that the part ends where it should.
    EXPECT_NE(parts.body.find("Content-Range: bytes 0-9/300000\r\nContent-Type: " + type + "\r\n\r\n" +
                              content.substr(0, 10) + "\r\n--"),
              std::string::npos);
    EXPECT_NE(parts.body.find("Content-Range: bytes 200000-299999/300000\r\nContent-Type: " + type + "\r\n\r\n" +
                              content.substr(200000) + "\r\n--"),
              std::string::npos);

    e2e::Response head = e2e::parse(
        e2e::exchange(dir.port, "HEAD /big.bin HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["Content-Length"], "300000");
    EXPECT_EQ(head.body, "");
}

INSTANTIATE_TEST_SUITE_P(CopiedOrNot, StaticSite, ::testing::Values("", ", \"static_zero_copy_min_bytes\": 0"),
                         [](const ::testing::TestParamInfo<const char*>& run) {
                             // Test names may hold only letters, digits and underscores, so the
                             // parameter's JSON text cannot serve as one.
                             return std::string(*run.param == '\0' ? "UsualThreshold" : "AllWithoutCopy");
                         });

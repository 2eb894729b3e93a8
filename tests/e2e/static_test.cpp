#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

TEST(StaticSite, ServesTheDashboardFilesAndAnswers404WithoutThem) {
    e2e::WorkDir dir;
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
    e2e::Response back = e2e::parse(e2e::get(dir.port, "/"));
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, "<!DOCTYPE html><title>back</title>\n");
}

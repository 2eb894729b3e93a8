#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "e2e/harness.hpp"

namespace {

// The first line of VERSION in the source tree, the one the build compiles in.
std::string sourceVersion() {
    const char* source = std::getenv("HOSTPULSE_SOURCE");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/VERSION");
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The response with its Date value replaced by a fixed text.
std::string withoutDate(const std::string& raw) {
    return std::regex_replace(raw, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: *\r\n");
}

} // namespace

TEST(Version, AnswersTheBuildsVersionAndTargetAsJSON) {
    const std::string version = sourceVersion();
    ASSERT_FALSE(version.empty()) << "VERSION not found; HOSTPULSE_SOURCE is the source tree";
    const std::string target = e2e::underWine() ? "windows-x64" : "linux-x64";
    const std::string body = "{\"version\":\"" + version + "\",\"target\":\"" + target + "\"}\n";

    e2e::WorkDir dir;
    // The route comes before the site: a file of the same name is not served.
    dir.writeFile("Website/version", "a file\n");
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();

    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: *\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(withoutDate(e2e::get(dir.port, "/version")), head + body);
    EXPECT_EQ(withoutDate(e2e::exchange(dir.port, "HEAD /version HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n")),
              head);
    // Like the other routes, it answers every method and ignores the query.
    e2e::Response post = e2e::parse(e2e::exchange(
        dir.port, "POST /version?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"));
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, body);
    // Only the exact path: /version/ is the site's (and there it is a file).
    e2e::Response slash = e2e::parse(e2e::get(dir.port, "/version/"));
    EXPECT_EQ(slash.status, 301);
    EXPECT_EQ(slash.headers["Location"], "../version");
}

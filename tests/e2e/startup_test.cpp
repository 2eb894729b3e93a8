/*
 * Runs the service as a separate process in a work folder of its own and judges it from outside:
 * standard output, the error stream, exit status, files left behind and HTTP replies. Each test
 * prepares the folder first, then starts the process, since the configuration and the old history
 * file must be in place by then. Runs that should serve are checked while they are up; runs that
 * should fail are waited for with a limit, and their output is read once they have ended.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

namespace {

// The missing-program error names the search path in the platform's own form, so the expected text
// differs under Wine.
std::string notFoundText() {
    return e2e::underWine() ? "executable file not found in %PATH%" : "executable file not found in $PATH";
}

} // namespace

TEST(Startup, ServesAfterTheStartLineAndStartsTheTrayScript) {
    e2e::WorkDir dir;
    dir.writeFile("json/historical_data.json", "{\"historical_data\":[]}\n"); // the previous run's
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.out() << p.err();
    EXPECT_EQ(p.out(), "Server started at http://localhost:" + std::to_string(dir.port) + "\n");
    EXPECT_FALSE(dir.readFile("json/historical_data.json").has_value()) << "the old history file was not removed";
    // The stand-in powershell.exe records how it was started; the file can be seen
    // before its writer has filled it, so wait (bounded) for the whole record.
    const std::string expected = "-File\nTrayicon/trayicon.ps1\n";
    // At most 200 waits of 50 ms, about 10 seconds. Running out is no failure here; the check
    // after the loop reads the file once more and reports.
    for (int i = 0; i < 200 && dir.readFile("powershell-args.txt").value_or("") != expected; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(dir.readFile("powershell-args.txt").value_or("<not started>"), expected);
    EXPECT_EQ(p.err(), "");
}

TEST(Startup, ConfigurationThatCannotBeRead) {
    struct Case {
        const char* name;
        std::optional<std::string> config; // nullopt: no file
        // Compared only as a prefix, so the reason that follows may vary. The "empty" case
        // includes the line feed and so fixes its message to the end.
        std::string lineStart;
    } cases[] = {
        {"missing", std::nullopt, "Can't open config file: open json/config.json: "},
        {"empty", "", "Can't open config file: EOF\n"},
        {"fraction", "{\"port\": 80.5}", "Can't open config file: "},
        {"string", "{\"port\": \"80\"}", "Can't open config file: "},
        {"not JSON", "port=80", "Can't open config file: "},
    };
    for (const auto& c : cases) {
        e2e::WorkDir dir;
        dir.writeFile("json/historical_data.json", "old");
        if (c.config) dir.writeConfig(*c.config);
        else std::filesystem::remove(dir.root / "work" / "json" / "config.json");
        e2e::Process p;
        // This run is expected to end by itself, so nothing waits for it to serve.
        e2e::start(p, dir);
        auto status = p.wait(e2e::startLimit());
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(*status, 1) << c.name;
        const std::string out = p.out();
        EXPECT_EQ(out.rfind(c.lineStart, 0), 0u) << c.name << ": " << out;
        // Exactly one line feed: the error is a single line and no start line follows it.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name << ": " << out;
        EXPECT_FALSE(dir.readFile("json/historical_data.json").has_value()) << c.name;
        EXPECT_FALSE(dir.readFile("powershell-args.txt").has_value()) << c.name;
    }
}

TEST(Startup, WithoutPowerShellTheServiceEndsBeforeItsStartLine) {
    e2e::WorkDir dir;
    e2e::Process p;
    e2e::StartOptions options;
    options.withPowershell = false;
    e2e::start(p, dir, options);
    auto status = p.wait(e2e::startLimit());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(p.out(), "");
    // Searched for, not compared whole, because other text stands before the message. The empty
    // standard output above shows that the tray script is tried before the start line is printed.
    EXPECT_NE(p.err().find(" Failed to start tray icon script: exec: \"powershell.exe\": " + notFoundText() + "\n"),
              std::string::npos)
        << p.err();
}

TEST(Startup, ListenerFailures) {
    struct Case {
        const char* name;
        std::string config;
        std::string startLine;
    };
    e2e::WorkDir busy;
    e2e::Process holder;
    ASSERT_TRUE(e2e::startServing(holder, busy)) << holder.err();
    const std::string busyPort = std::to_string(busy.port);
    // All three cases still print the start line, because it comes before the attempt to listen.
    // The ports -1 and 70000 lie outside the range 0 to 65535.
    Case cases[] = {
        {"port taken", "{\"port\": " + busyPort + "}", "Server started at http://localhost:" + busyPort + "\n"},
        {"negative port", "{\"port\": -1}", "Server started at http://localhost:-1\n"},
        {"port too large", "{\"port\": 70000}", "Server started at http://localhost:70000\n"},
    };
    for (const auto& c : cases) {
        e2e::WorkDir dir;
        dir.writeConfig(c.config);
        e2e::Process p;
        e2e::start(p, dir);
        auto status = p.wait(e2e::startLimit());
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(*status, 1) << c.name;
        EXPECT_EQ(p.out(), c.startLine) << c.name;
        EXPECT_NE(p.err().find(" Failed to serve HTTP: listen tcp :"), std::string::npos) << c.name << ": " << p.err();
    }
}

TEST(Startup, MissingPortListensOnAPortTheSystemChooses) {
    e2e::WorkDir dir;
    // The first object names no port, so the start line shows 0; a 1 there would mean that the
    // second object had been read.
    dir.writeConfig("{\"update_interval_seconds\": 0} {\"port\": 1}");
    e2e::Process p;
    e2e::start(p, dir);
    EXPECT_TRUE(p.waitForOutput("Server started at http://localhost:0\n", e2e::startLimit())) << p.out() << p.err();
    // A trailing second value in the file is ignored, and the service keeps running.
    EXPECT_FALSE(p.wait(1s).has_value()) << p.err();
}

TEST(Startup, UnknownPathsGetTheNotFoundReply) {
    e2e::WorkDir dir;
    e2e::Process p;
    ASSERT_TRUE(e2e::startServing(p, dir)) << p.err();
    e2e::Response r = e2e::parse(e2e::get(dir.port, "/no/such/thing"));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "404 page not found\n");
    EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");
}

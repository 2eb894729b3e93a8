// hostpulse.exe under Wine's service manager: created, started, queried,
// asked for a snapshot from Linux, stopped and deleted with Wine's sc.exe.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A status of -1 means that the command could not be started or did not exit normally, for
// instance because a signal ended it.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs `wine sc ARGS`, bounded; its output and exit status.
CommandResult sc(const std::string& args) {
    // After 60 seconds timeout asks the command to end, and 5 seconds later it kills it, so a
    // hanging service manager cannot block the tests. Wine's own debug messages are switched off
    // to keep them out of the output that queryField reads. The arguments pass through a shell, so
    // callers must quote them for it.
    const std::string command = "WINEDEBUG=-all timeout -k 5 60 wine sc " + args + " 2>&1";
    CommandResult r;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code, so it has to be taken apart first.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The number on the line of `sc query` that starts with `key` ("STATE", "WIN32_EXIT_CODE"...).
std::optional<long> queryField(const std::string& query, const std::string& key) {
    std::istringstream lines(query);
    std::string line;
    while (std::getline(lines, line)) {
        // The lines of sc are indented, so the key is compared at the first character that is not
        // blank. From "  STATE  : 4  RUNNING" the key STATE gives 4, because strtol skips the
        // blank after the colon and stops at the next one.
        const auto at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        const auto colon = line.find(':', at);
        if (colon == std::string::npos) return std::nullopt;
        return std::strtol(line.c_str() + colon + 1, nullptr, 10);
    }
    // Without such a line, as when the service does not exist, there is no value, and that equals
    // none of the states compared with it.
    return std::nullopt;
}

// The numbers Windows uses for a service's state and exit code. With 1066 the service reports a
// code of its own, which sc shows as SERVICE_EXIT_CODE.
constexpr long kStopped = 1;
constexpr long kRunning = 4;
constexpr long kServiceSpecificError = 1066;

// Queries `name` until its state is `state`; the last query's output.
std::string waitForState(const std::string& name, long state, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string last;
    for (;;) {
        last = sc("query " + name).output;
        // The time is looked at only after a query, so there is at least one, and a slow one can
        // overrun the limit. The last output is returned on a timeout too, so callers must check
        // the state again.
        if (queryField(last, "STATE") == state || std::chrono::steady_clock::now() >= deadline) return last;
        std::this_thread::sleep_for(200ms);
    }
}

// Wine shows the Linux root as drive Z:, so /tmp/a becomes Z:\tmp\a. The path must be absolute.
std::string windowsPath(const fs::path& p) {
    std::string text = "Z:" + p.string();
    for (auto& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The built hostpulse.exe copied into a work folder and created as a service;
// stopped (if it runs) and deleted on the way out, whatever happened.
struct InstalledService {
    // Declared before the name, which is built from its port. It also outlives the destructor's
    // body, so the folder's object is still there while the service is stopped and deleted.
    e2e::WorkDir dir;
    std::string name;
    // Kept for the test to check, since a constructor cannot use the ASSERT macros.
    CommandResult created;

    InstalledService() : name("hostpulse-test-" + std::to_string(dir.port)) {
        // HOSTPULSE_BIN must name the built program. The service runs from the copy, so its folder
        // is this test's work folder.
        fs::copy_file(std::getenv("HOSTPULSE_BIN"), dir.root / "work" / "hostpulse.exe");
        // sc wants the blank after "binPath=". The shell removes the double quotes and leaves the
        // path's single backslashes as they are.
        created = sc("create " + name + " binPath= \"" + windowsPath(dir.root / "work" / "hostpulse.exe") + "\"");
    }
    ~InstalledService() {
        // A state that cannot be read counts as not stopped, so a stop is tried then as well.
        // Deleting comes last, because a service that still runs is only marked for deletion.
        if (queryField(sc("query " + name).output, "STATE") != kStopped) {
            (void)sc("stop " + name);
            (void)waitForState(name, kStopped, 20s);
        }
        (void)sc("delete " + name);
    }
    std::string log() const { return dir.readFile("hostpulse.log").value_or(""); }
};

// The whole line must match, and the date, the time and the blanks after them take exactly 20
// characters, which messageOf cuts off. The dot does not match a carriage return, so a line ending
// in one is refused.
bool isDatedLogLine(const std::string& line) {
    static const std::regex dated(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");
    return std::regex_match(line, dated);
}

} // namespace

TEST(WindowsService, RunsAnswersAndStopsUnderTheServiceManager) {
    if (!e2e::underWine()) GTEST_SKIP() << "needs the Windows build and Wine's service manager (service_wine)";
    InstalledService service;
    ASSERT_EQ(service.created.status, 0) << service.created.output;
    // No wait before a snapshot and a history saved every second, so the history file can appear
    // within the 5 seconds allowed for it below.
    service.dir.writeConfig(0, 1);
    const int port = service.dir.port;

    // Twice: the second run appends to the log of the first.
    for (int run = 1; run <= 2; ++run) {
        const CommandResult started = sc("start " + service.name);
        EXPECT_EQ(started.status, 0) << "run " << run << ": " << started.output;
        // A successful "sc start" only means that the start was accepted; the request has to wait
        // for the running state.
        const std::string running = waitForState(service.name, kRunning, 60s);
        ASSERT_EQ(queryField(running, "STATE"), kRunning) << "run " << run << ": " << running << service.log();

        e2e::Response r = e2e::parse(
            e2e::exchange(port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
        EXPECT_EQ(r.status, 200) << "run " << run << ": " << r.body;
        EXPECT_EQ(r.body.rfind("{\"available_disk_space_gb\":", 0), 0u) << r.body;
        // Its working directory is the executable's folder, not the system folder.
        for (int i = 0; i < 100 && !service.dir.readFile("json/historical_data.json"); ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(service.dir.readFile("json/historical_data.json").has_value()) << "run " << run;

        const CommandResult stopping = sc("stop " + service.name);
        EXPECT_EQ(stopping.status, 0) << "run " << run << ": " << stopping.output;
        const std::string stopped = waitForState(service.name, kStopped, 30s);
        ASSERT_EQ(queryField(stopped, "STATE"), kStopped) << "run " << run << ": " << stopped << service.log();
        // Zero tells a clean stop from a service that ended with an error, which would be in the
        // stopped state as well.
        EXPECT_EQ(queryField(stopped, "WIN32_EXIT_CODE"), 0) << "run " << run << ": " << stopped;
        EXPECT_FALSE(e2e::listening(port)) << "run " << run << ": the port is still taken after the stop";
    }

    // The console's lines, in their own forms, appended run after run.
    const std::string log = service.log();
    std::istringstream lines(log);
    std::string line;
    int startLines = 0, trayLines = 0;
    while (std::getline(lines, line)) {
        // The start line is the one line without a date, so it is counted and skipped before the
        // date check.
        if (line == "Server started at http://localhost:" + std::to_string(port)) {
            ++startLines;
            continue;
        }
        EXPECT_TRUE(isDatedLogLine(line)) << "not a log line: " << line;
        if (line.ends_with(" Tray icon script not started: a service has no desktop")) ++trayLines;
    }
    // One of each per run: two show that the second run added to the log instead of replacing it.
    EXPECT_EQ(startLines, 2) << log;
    EXPECT_EQ(trayLines, 2) << log;
    EXPECT_NE(log.find(" Failed to get AMD GPU info: "), std::string::npos) << "the snapshot's log lines: " << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST(WindowsService, AFailedStartEndsWithAFailureStatusAndSaysWhyInTheLog) {
    if (!e2e::underWine()) GTEST_SKIP() << "needs the Windows build and Wine's service manager (service_wine)";
    struct Case {
        const char* name;
        std::string logText;
    };
    // Both cases share this service and its log, so each must look for a text that the other does
    // not write.
    InstalledService service;
    ASSERT_EQ(service.created.status, 0) << service.created.output;
    const std::string port = std::to_string(service.dir.port);
    const Case cases[] = {
        {"configuration missing", "Can't open config file: open json/config.json: "},
        {"port taken", " Failed to serve HTTP: listen tcp :" + port + ": "},
    };
    for (const auto& c : cases) {
        int holder = -1;
        // The expected text selects the set-up. The port case writes the configuration again,
        // which the case before it removed.
        if (c.logText.find("listen") != std::string::npos) {
            service.dir.writeConfig(0, 3600);
            holder = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            // Bound on every address, so the service cannot listen on this port, whichever address
            // it uses.
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(static_cast<uint16_t>(service.dir.port));
            ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << c.name;
            ASSERT_EQ(::listen(holder, 4), 0) << c.name;
        } else {
            fs::remove(service.dir.root / "work" / "json" / "config.json");
        }
        (void)sc("start " + service.name);
        const std::string stopped = waitForState(service.name, kStopped, 60s);
        // Closed before the assertions, as a failing ASSERT leaves the test at once and would keep
        // the socket open.
        if (holder >= 0) ::close(holder);
        ASSERT_EQ(queryField(stopped, "STATE"), kStopped) << c.name << ": " << stopped;
        // The service manager gets the general code 1066 and, beside it, 1, the same status a
        // console run ends with.
        EXPECT_EQ(queryField(stopped, "WIN32_EXIT_CODE"), kServiceSpecificError) << c.name << ": " << stopped;
        EXPECT_EQ(queryField(stopped, "SERVICE_EXIT_CODE"), 1) << c.name << ": " << stopped;
        EXPECT_NE(service.log().find(c.logText), std::string::npos) << c.name << ": " << service.log();
    }
}

namespace {

// The lines of a log, each without its line feed; a last line without one is kept as it is.
std::vector<std::string> logLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A dated line's message (what follows the date and time).
std::string messageOf(const std::string& line) { return isDatedLogLine(line) ? line.substr(20) : line; }

bool systemInfoAnswers(int port) {
    const e2e::Response r = e2e::parse(
        e2e::exchange(port, "GET /system_info HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 30s));
    return r.status == 200;
}

} // namespace

TEST(WindowsService, SetsItsLogAsideAtTheLimitKeepingEveryLineAndSaysOnceWhenItCannot) {
    if (!e2e::underWine()) GTEST_SKIP() << "needs the Windows build and Wine's service manager (service_wine)";
    InstalledService service;
    ASSERT_EQ(service.created.status, 0) << service.created.output;
    const int port = service.dir.port;
    // Small enough for a modest number of requests to fill the file.
    constexpr std::size_t kLimit = 2048;
    service.dir.writeConfig("{\"port\": " + std::to_string(port) +
                            ", \"update_interval_seconds\": 0, \"save_history_seconds\": 3600,"
                            " \"service_log_max_bytes\": " +
                            std::to_string(kLimit) + "}");
    const fs::path work = service.dir.root / "work";
    // Empty until a log has been set aside, which the request loop uses as its signal.
    const auto aside = [&service] { return service.dir.readFile("hostpulse.log.1"); };
    const auto start = [&service] {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; the
        // caller asserts on the result.
        const CommandResult started = sc("start " + service.name);
        EXPECT_EQ(started.status, 0) << started.output;
        const std::string running = waitForState(service.name, kRunning, 60s);
        return queryField(running, "STATE") == kRunning;
    };
    // Returns an AssertionResult, so a failed stop shows the service's state and both logs at the
    // caller's line.
    const auto stop = [&service, &aside]() -> testing::AssertionResult {
        (void)sc("stop " + service.name);
        const std::string stopped = waitForState(service.name, kStopped, 30s);
        if (queryField(stopped, "STATE") == kStopped) return testing::AssertionSuccess();
        return testing::AssertionFailure() << stopped << "the log set aside:\n"
                                           << aside().value_or("") << "the log:\n"
                                           << service.log();
    };

    ASSERT_TRUE(start()) << service.log();
    // The lines of start-up, then each /system_info's failed graphics sources, the same each time.
    const std::vector<std::string> startup = logLines(service.log());
    ASSERT_FALSE(startup.empty());
    ASSERT_TRUE(systemInfoAnswers(port));
    const std::vector<std::string> afterOne = logLines(service.log());
    // Must be strictly more: the order check below takes a remainder by the number of lines per
    // request, which therefore must not be zero.
    ASSERT_GT(afterOne.size(), startup.size()) << "a snapshot here logs nothing: " << service.log();
    const std::vector<std::string> perRequest(afterOne.begin() + static_cast<std::ptrdiff_t>(startup.size()),
                                              afterOne.end());

    // Up to the first setting aside, and a few requests beyond it: nothing is dropped yet.
    int requests = 1;
    // The count starts at 1 for the request already made. The loop ends when the set-aside file
    // has been seen after three requests, the one that caused it and two more, or at 200 requests
    // in all.
    for (int after = 0; after < 3 && requests < 200; ++requests) {
        ASSERT_TRUE(systemInfoAnswers(port)) << "request " << requests;
        if (aside()) ++after;
    }
    ASSERT_TRUE(aside().has_value()) << "not set aside after " << requests << " requests: " << service.log();
    {
        const std::string older = aside().value_or(""), newer = service.log();
        EXPECT_LE(older.size(), kLimit);
        EXPECT_LE(newer.size(), kLimit);
        // Joined with the older file first, the two logs should give back everything written since
        // the start, in order.
        const std::vector<std::string> kept = logLines(older + newer);
        ASSERT_EQ(kept.size(), startup.size() + perRequest.size() * static_cast<std::size_t>(requests))
            << "lines lost or added:\n"
            << older << "---\n"
            << newer;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::string& want = i < startup.size() ? startup[i]
                                                         : perRequest[(i - startup.size()) % perRequest.size()];
            // Only the messages are compared, because the same line carries another time at each
            // request.
            EXPECT_EQ(messageOf(kept[i]), messageOf(want)) << "line " << i << " out of order";
        }
        // The split falls between two lines.
        EXPECT_EQ(older.back(), '\n');
        // The new file must begin with a whole line too: a dated one, or the start line, which has
        // no date.
        EXPECT_TRUE(isDatedLogLine(logLines(newer).front()) || logLines(newer).front().starts_with("Server started"));
    }

    // A month's worth, simulated: the two files stay within twice the limit and the service serves.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(systemInfoAnswers(port)) << "request " << i << " after the first";
    // Each file is held to the limit by itself, which bounds the two together at 4096 bytes.
    EXPECT_LE(aside().value_or("").size(), kLimit);
    EXPECT_LE(service.log().size(), kLimit);
    // By now the undated start line should have gone with an older file, so here each line must
    // carry a date.
    for (const std::string& line : logLines(aside().value_or("") + service.log()))
        EXPECT_TRUE(isDatedLogLine(line)) << "not a whole log line: " << line;
    ASSERT_TRUE(stop());

    // A folder where the file would be set aside: said once, and the same file keeps growing.
    fs::remove(work / "hostpulse.log.1");
    // The file of that name has to be removed first, as a folder cannot be created in its place.
    // The file put inside keeps the folder from being empty, so it cannot be removed or replaced
    // as an empty one could.
    fs::create_directories(work / "hostpulse.log.1");
    service.dir.writeFile("hostpulse.log.1/keep", "x");
    const std::string before = service.log();
    ASSERT_TRUE(start()) << service.log();
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(systemInfoAnswers(port)) << "request " << i << " beside the folder";
    const std::string grown = service.log();
    // The earlier text must still be at the very start, so the service has gone on with the same
    // file past the limit.
    EXPECT_EQ(grown.rfind(before, 0), 0u) << "the file was not kept";
    EXPECT_GT(grown.size(), kLimit);
    const std::string said = " The log is not set aside: rename hostpulse.log hostpulse.log.1: ";
    const std::size_t at = grown.find(said);
    EXPECT_NE(at, std::string::npos) << grown;
    // The search goes on one character after the first find. Had there been none, npos + 1 wraps
    // to 0 and the whole log is searched again, so only the check above fails.
    EXPECT_EQ(grown.find(said, at + 1), std::string::npos) << "said more than once";
    EXPECT_TRUE(fs::is_directory(work / "hostpulse.log.1"));
    ASSERT_TRUE(stop());
}

namespace {

// Whether a live process's command line names `program` (Wine shows a Windows
// program's own command line there; a process that has ended shows none).
bool programRuns(const std::string& program) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the entries of /proc whose names are all digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        // Read byte by byte, because the arguments are separated by zero bytes; the program's text
        // must therefore lie within one argument. If the process has ended meanwhile, the stream
        // gives an empty text, which does not match.
        const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(program) != std::string::npos) return true;
    }
    return false;
}

} // namespace

// What the installer runs before it removes or replaces the program: when it
// has ended, the service is stopped and its process gone.
TEST(WindowsService, StopServiceReturnsOnceTheServiceHasStoppedAndItsProcessEnded) {
    if (!e2e::underWine()) GTEST_SKIP() << "needs the Windows build and Wine's service manager (service_wine)";
    InstalledService service;
    ASSERT_EQ(service.created.status, 0) << service.created.output;
    service.dir.writeConfig(0, 3600);
    const fs::path work = service.dir.root / "work";
    // The same text the service was created with, so it can be looked for in the process's command
    // line.
    const std::string program = windowsPath(work / "hostpulse.exe");
    const auto stopService = [&](const std::string& name) {
        e2e::Process p;
        e2e::startProgram(p, {"wine", program, "--stop-service", name}, work, "stop-service");
        // The stopping command has this program's path on its own command line. It must have ended
        // before programRuns is asked, or it would be taken for the service.
        const std::optional<int> status = p.wait(60s);
        // A command still running after 60 seconds is reported as -1, which fails the check for 0.
        return std::make_pair(status.value_or(-1), p.err());
    };

    (void)sc("start " + service.name);
    ASSERT_EQ(queryField(waitForState(service.name, kRunning, 60s), "STATE"), kRunning) << service.log();
    // Up to 10 seconds for the store's file to appear, so the stop meets a service that has its
    // store in use.
    for (int i = 0; i < 200 && !service.dir.readFile("readings.db"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(service.dir.readFile("readings.db").has_value()) << "the service keeps no store: " << service.log();
    // Shows that the search does find the running service; without this, the later checks that it
    // is gone could pass for nothing.
    ASSERT_TRUE(programRuns(program));

    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"running", service.name},
        {"stopped already", service.name},
        {"not installed", service.name + "-none"},
    };
    // The order matters: the first case stops the service, the second finds it stopped. An unknown
    // name also counts as success, with nothing on the error stream.
    for (const Case& c : cases) {
        const auto [status, err] = stopService(c.name);
        EXPECT_EQ(status, 0) << c.what << ": " << err;
        EXPECT_EQ(err, "") << c.what;
        EXPECT_FALSE(programRuns(program)) << c.what << ": the service's process still runs";
        // Asks for the installed service in each case, as the name of the last one has no state to
        // show.
        const std::string stopped = sc("query " + service.name).output;
        EXPECT_EQ(queryField(stopped, "STATE"), kStopped) << c.what << ": " << stopped;
        EXPECT_EQ(queryField(stopped, "WIN32_EXIT_CODE"), 0) << c.what << ": " << stopped;
    }
    EXPECT_FALSE(e2e::listening(service.dir.port));
}

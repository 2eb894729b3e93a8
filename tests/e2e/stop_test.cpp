#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/harness.hpp"

using namespace std::chrono_literals;

namespace {

// An open connection that has sent nothing: it must not keep the service up.
struct IdleConnection {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    explicit IdleConnection(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~IdleConnection() { ::close(fd); }
};

} // namespace

TEST(Stop, TermAndInterruptEndTheServiceWithStatusZeroAndReleaseThePort) {
    struct Case {
        const char* name;
        int signal;
    } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        if (e2e::underWine() && c.signal == SIGTERM) {
            // A Windows program has no SIGTERM: Wine ends the process itself.
            std::printf("[ skipped  ] %s under Wine: Windows programs are stopped by Ctrl+C or their service manager\n",
                        c.name);
            continue;
        }
        e2e::WorkDir dir;
        dir.writeConfig(0, 1); // a sample every second, so a stop can meet one under way
        e2e::Process p;
        ASSERT_TRUE(e2e::startServing(p, dir)) << c.name << ": " << p.err();
        for (int i = 0; i < 100 && !dir.readFile("json/historical_data.json"); ++i) std::this_thread::sleep_for(20ms);
        IdleConnection idle(dir.port);

        ASSERT_EQ(::kill(p.pid, c.signal), 0) << c.name;
        // Natively within a second; Wine hands Ctrl+C over through a thread of its own.
        auto status = p.wait(e2e::underWine() ? 10s : 1s);
        ASSERT_TRUE(status.has_value()) << c.name << ": still running after the signal";
        EXPECT_EQ(*status, 0) << c.name;
        EXPECT_FALSE(e2e::listening(dir.port)) << c.name << ": something still listens on the port";
        // Nothing is added to what a console shows, and the history file is whole.
        EXPECT_EQ(p.out(), "Server started at http://localhost:" + std::to_string(dir.port) + "\n") << c.name;
        EXPECT_EQ(p.err(), "") << c.name;
        const std::string history = dir.readFile("json/historical_data.json").value_or("");
        EXPECT_EQ(history.rfind("{\"historical_data\":[", 0), 0u) << c.name << ": " << history;
        EXPECT_EQ(history.size() >= 3 ? history.substr(history.size() - 3) : history, "]}\n")
            << c.name << ": " << history;
    }
}

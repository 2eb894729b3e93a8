#pragma once
// End-to-end harness: a throwaway working directory laid out as the service
// expects it (json/, Website/, Trayicon/, a stand-in powershell.exe on PATH),
// the built binary started there (natively, or the .exe through Wine), and its
// standard output, standard error and exit status captured.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace e2e {

namespace fs = std::filesystem;

// True when the binary under test is the Windows build, run through Wine.
bool underWine();

// A TCP port free on every IPv4 address (bound once and released), from this
// shard's own block of ports (see harness.cpp), never one handed out just before.
int freePort();

struct WorkDir {
    fs::path root;
    int port = 0;

    WorkDir();  // creates the directory tree with a valid config
    ~WorkDir(); // removes it
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    // Writes json/config.json verbatim.
    void writeConfig(const std::string& text) const;
    // Writes the usual config: the chosen port and the given intervals.
    void writeConfig(long long updateIntervalSeconds, long long saveHistorySeconds) const;
    void writeFile(const fs::path& relative, const std::string& content) const;
    std::optional<std::string> readFile(const fs::path& relative) const;
};

struct StartOptions {
    bool withPowershell = true;                  // put the stand-in on PATH
    std::map<std::string, std::string> extraEnv; // added to the environment
    int descriptorLimit = 0;                     // >0: the process's soft and hard limit on open descriptors
    std::vector<std::string> arguments;          // the command line after the program
};

struct Process {
    pid_t pid = -1;
    fs::path outFile, errFile;
    std::optional<int> exitStatus;

    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process(); // kills the process if it still runs

    std::string out() const;
    std::string err() const;

    // Waits up to `limit` for the process to end; the exit status, if it ended.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Waits until standard output contains `text`; false on timeout or exit.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    // Waits until standard error contains `text`; false on timeout or exit.
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit);
    // Sends SIGKILL and reaps the process.
    void kill();
};

// Starts `args` (looked up on PATH) in `dir`, standard input from `input`, both
// output streams into dir/<name>.out and dir/<name>.err (a peer: Prometheus, promtool).
void startProgram(Process& p, const std::vector<std::string>& args, const fs::path& dir, const std::string& name,
                  const fs::path& input = "/dev/null");

// Starts the binary under test in `dir`. Output goes to files in dir.root/..
void start(Process& p, const WorkDir& dir, const StartOptions& options = {});

// Starts it and waits for the start line and for the port to accept connections.
bool startServing(Process& p, const WorkDir& dir, const StartOptions& options = {});

// One HTTP exchange over a fresh loopback connection: sends `request` verbatim,
// reads until the peer closes or `limit` passes, returns what came back.
std::string exchange(int port, const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A simple GET with "Connection: close"; returns the whole raw response.
std::string get(int port, const std::string& target);

// Status code and body of a raw HTTP/1.1 response (chunked bodies decoded).
struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};
Response parse(const std::string& raw);

// Whether something takes connections on the loopback port.
bool listening(int port);

// Generous limits: a cold Wine process start takes seconds.
std::chrono::milliseconds startLimit();

} // namespace e2e

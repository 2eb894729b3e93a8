/*
 * Runs the program under test as a child process in a temporary tree and talks to it over loopback
 * TCP. A WorkDir makes the tree, picks a port and writes it into the config; start() forks the
 * program there with its output sent to files, and Process polls those files and the exit status.
 * startServing() adds a connection probe, after which exchange() and get() fetch raw bytes that
 * parse() splits into status, headers and body. Environment variables choose the binary, native or
 * Wine running, and the shard's port block. Declare the WorkDir before its Process, so that the
 * process is killed before its tree is removed.
 */
#include "e2e/harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// A file that can't be opened reads as an empty string, so the wait loops can poll before any
// output exists. Binary mode keeps the bytes as they were written.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path makeTempRoot() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("hostpulse-e2e-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory() returns false when the name already exists, so a directory returned
        // here was made by this call and is shared with no parallel run. A clash or an error just
        // leads to another random name.
        if (fs::create_directory(p, ec)) return p;
    }
    throw std::runtime_error("cannot create a temporary directory");
}

} // namespace

bool underWine() {
    if (envOr("HOSTPULSE_WINE", "") != "1") return false;
    // The default prefix has Wine's own powershell.exe and whatever services an
    // earlier run left registered: the cases would fail for reasons not ours.
    if (envOr("WINEPREFIX", "").empty()) {
        throw std::runtime_error("the Windows build's cases run in a prefix of their own: run them through "
                                 "scripts/with-wine (as make test does), which sets WINEPREFIX");
    }
    return true;
}

std::chrono::milliseconds startLimit() { return underWine() ? std::chrono::seconds(60) : std::chrono::seconds(10); }

namespace {

// Whether a TCP port can be bound on every IPv4 address. Every address, not
// loopback alone: a port taken on another one (a client connection from
// 127.0.0.2, say) would keep a service on all interfaces from it.
bool bindable(int port) {
    // SO_REUSEADDR is left unset, so on Linux a port with connections still in TIME_WAIT counts as
    // taken too. The socket is closed before returning: the answer holds for that moment and
    // reserves nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Text that isn't a number becomes 0 through atoi, not the fallback; freePort() clamps what it
// gets.
int envNumber(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

} // namespace

int freePort() {
    // The suite runs in shards side by side (GoogleTest's GTEST_SHARD_INDEX), natively
    // and under Wine at once. A port the system picks could go to two of them between
    // one's check and its service's bind, or to a client connection. So each shard
    // takes its ports from a block of its own below the system's ephemeral range
    // (32768 up on Linux), in turn from a random start: a port a test keeps between
    // two starts of its service is not handed to the next test meanwhile.
    constexpr int kFirst = 20000;
    constexpr int kHalf = 6000; // native runs below kFirst + kHalf, Wine runs above
    // At least one shard, so that the division below has a divisor and the clamp a valid upper
    // bound.
    const int shards = std::max(1, envNumber("GTEST_TOTAL_SHARDS", 1));
    const int index = std::clamp(envNumber("GTEST_SHARD_INDEX", 0), 0, shards - 1);
    const int block = kHalf / shards;
    // With 4 shards a block has 1500 ports: shard 2 starts at 20000 + 2 * 1500 = 23000 natively
    // and at 29000 under Wine.
    const int first = kFirst + (underWine() ? kHalf : 0) + index * block;
    // Static, so the random start is drawn once per test process and later calls carry on from the
    // last port tried.
    static int next = static_cast<int>(std::random_device{}() % static_cast<unsigned>(block));
    for (int tried = 0; tried < block; ++tried) {
        // The remainder is taken before the addition, so the port stays in the block: with 1500
        // ports, next = 1499 gives first + 1499 and next = 1500 wraps round to first.
        const int port = first + next++ % block;
        if (bindable(port)) return port;
    }
    // The whole block taken: one the system chooses.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose at bind; getsockname() then reads the choice back.
    a.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The port must be known before the body runs, because writeConfig() puts it into config.json.
WorkDir::WorkDir() : root(makeTempRoot()), port(freePort()) {
    fs::create_directories(root / "work" / "json");
    fs::create_directories(root / "work" / "Website");
    fs::create_directories(root / "work" / "Trayicon");
    fs::create_directories(root / "bin");
    writeFile("Trayicon/trayicon.ps1", "# stand-in tray script\n");
    writeFile("Website/index.html", "<!DOCTYPE html><title>hostpulse</title>\n");
    writeConfig(0, 3600);
    // The Linux stand-in for powershell.exe records its arguments and exits 0.
    fs::path fake = root / "bin" / "powershell.exe";
    // The script writes one argument per line into its current directory. A service started by
    // start() runs in work/, so if it launches the script from there,
    // readFile("powershell-args.txt") finds the record. The execute permission has to be added
    // afterwards, as a stream creates plain files.
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > powershell-args.txt\n";
    fs::permissions(fake, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

WorkDir::~WorkDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(root, ec);
}

void WorkDir::writeConfig(const std::string& text) const { writeFile("json/config.json", text); }

void WorkDir::writeConfig(long long updateIntervalSeconds, long long saveHistorySeconds) const {
    writeConfig("{\"port\": " + std::to_string(port) +
                ", \"update_interval_seconds\": " + std::to_string(updateIntervalSeconds) +
                ", \"save_history_seconds\": " + std::to_string(saveHistorySeconds) + "}\n");
}

// Missing parent folders are created and an existing file is replaced whole.
void WorkDir::writeFile(const fs::path& relative, const std::string& content) const {
    fs::path p = root / "work" / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// nullopt means there is no regular file at that path; an empty file gives an empty string
// instead.
std::optional<std::string> WorkDir::readFile(const fs::path& relative) const {
    fs::path p = root / "work" / relative;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return readAll(p);
}

Process::~Process() { kill(); }

std::string Process::out() const { return readAll(outFile); }
std::string Process::err() const { return readAll(errFile); }

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
    // A status already collected is returned again at once, and a process never started gives
    // nullopt without waiting.
    if (exitStatus || pid <= 0) return exitStatus;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int st = 0;
        // WNOHANG makes this a poll, and it comes before the deadline check, so a limit of 0 still
        // looks once.
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            // Death by a signal is reported the way shells do it, 128 plus the signal number:
            // SIGKILL (9) gives 137.
            exitStatus = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            // Once reaped, the number may be given to another process; -1 keeps kill() from
            // signalling that one.
            pid = -1;
            return exitStatus;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

namespace {
bool waitForText(Process& p, const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (readAll(file).find(text) != std::string::npos) return true;
        // The process may have written the text and ended between the read above and this check,
        // so the file is read once more before giving up.
        if (p.wait(std::chrono::milliseconds(0))) return readAll(file).find(text) != std::string::npos;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
} // namespace

bool Process::waitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    return waitForText(*this, outFile, text, limit);
}

bool Process::waitForLog(const std::string& text, std::chrono::milliseconds limit) {
    return waitForText(*this, errFile, text, limit);
}

void Process::kill() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        // The status recorded is 137 whatever waitpid() reported. Call wait() first when the
        // program's own exit status matters.
        exitStatus = 128 + SIGKILL;
        pid = -1;
    }
}

void startProgram(Process& p, const std::vector<std::string>& args, const fs::path& dir, const std::string& name,
                  const fs::path& input) {
    p.outFile = dir / (name + ".out");
    p.errFile = dir / (name + ".err");
    // exec wants pointers to writable characters, so they point into a copy, which must not change
    // once they are taken.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Opened before the fork, so a relative input path is resolved in the caller's directory, not
    // in `dir`.
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open(p.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(p.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The child leaves through _exit(), which neither flushes stdio buffers inherited from the
        // test nor runs its exit handlers. Through wait(), 126 shows that the directory could not
        // be entered and 127 that the program could not be executed.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    p.pid = pid;
    p.exitStatus.reset();
}

void start(Process& p, const WorkDir& dir, const StartOptions& options) {
    const std::string bin = envOr("HOSTPULSE_BIN", "");
    if (bin.empty()) throw std::runtime_error("HOSTPULSE_BIN is not set");
    p.outFile = dir.root / "stdout.txt";
    p.errFile = dir.root / "stderr.txt";

    // A map, so that the settings below replace an inherited variable of the same name instead of
    // adding a second entry.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        // Split at the first '=', since a value may contain more of them.
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    std::vector<std::string> args;
    if (underWine()) {
        // Turns off Wine's own debug messages, which would otherwise mix with the program's in
        // stderr.txt.
        env["WINEDEBUG"] = "-all";
        if (options.withPowershell) {
            // Wine maps Z: to the root of the Unix file system by default, so a folder /opt/fake
            // becomes Z:\opt\fake here.
            env["WINEPATH"] = "Z:" + envOr("HOSTPULSE_FAKEBIN", "");
            for (auto& c : env["WINEPATH"])
                if (c == '/') c = '\\';
        } else {
            // An inherited WINEPATH could still lead to a powershell.exe.
            env.erase("WINEPATH");
        }
        args = {"wine", bin};
    } else {
        std::string path = env["PATH"];
        // Without the stand-in, PATH keeps only system folders, where no powershell.exe lives.
        env["PATH"] = options.withPowershell ? (dir.root / "bin").string() + ":" + path : path;
        args = {bin};
    }
    // Applied last, so a test can override anything set above, PATH included.
    for (const auto& [k, v] : options.extraEnv) env[k] = v;
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());

    // All strings are in place before any pointer is taken: a growing vector moves its strings and
    // would leave earlier pointers dangling.
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out = ::open(p.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(p.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Built before the fork, so that the child needs no memory allocation between fork and exec.
    const std::string workPath = (dir.root / "work").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        if (::chdir(workPath.c_str()) != 0) ::_exit(126);
        // Lowered last, after the child has opened its own descriptors. The limit survives exec,
        // so under Wine it applies to the wine command as well; 125 marks a failure to set it.
        if (options.descriptorLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(options.descriptorLimit),
                               static_cast<rlim_t>(options.descriptorLimit)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    p.pid = pid;
    p.exitStatus.reset();
}

// The two stages have a limit each, so a native start may take up to 20 seconds in all. The probe
// uses dir.port: a config written by hand must keep that port for this to succeed.
bool startServing(Process& p, const WorkDir& dir, const StartOptions& options) {
    start(p, dir, options);
    if (!p.waitForOutput("Server started at", startLimit())) return false;
    auto deadline = std::chrono::steady_clock::now() + startLimit();
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt takes a new socket, because a socket whose connect failed can't be relied
        // on for another try.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(dir.port));
        int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(fd);
        if (rc == 0) return true;
        // A process that has ended will not open the port any more, so there is no point in
        // waiting out the limit.
        if (p.wait(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string exchange(int port, const std::string& request, std::chrono::milliseconds limit) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A refused connection gives an empty string, the same as a peer that closes without
    // answering.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {};
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // send() may take only part of the request, hence the loop. MSG_NOSIGNAL turns a
        // connection closed by the peer into an error return; SIGPIPE would end the whole test
        // program.
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string got;
    // The limit covers only the reading; it starts once the request has been sent.
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
        // Recomputed each round, so a peer that sends a few bytes at a time can't stretch the
        // total. Whatever arrived before the limit is returned, so a cut-off answer isn't marked
        // as such.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

std::string get(int port, const std::string& target) {
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

Response parse(const std::string& raw) {
    Response r;
    auto headEnd = raw.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 characters long, with the code at offset 9. Anything shorter, or
    // without the blank line that ends the headers, leaves status 0 and everything else empty.
    if (raw.size() < 12 || headEnd == std::string::npos) return r;
    r.status = std::atoi(raw.substr(9, 3).c_str());
    std::istringstream head(raw.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        // getline() splits at the line feed and leaves the carriage return on the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Names keep the case they were sent in, so lookups must match it exactly. A repeated
        // header keeps its last value.
        r.headers[line.substr(0, colon)] = value;
    }
    std::string body = raw.substr(headEnd + 4);
    if (r.headers.count("Transfer-Encoding") && r.headers["Transfer-Encoding"] == "chunked") {
        std::string decoded;
        size_t pos = 0;
        for (;;) {
            auto eol = body.find("\r\n", pos);
            if (eol == std::string::npos) break;
            // Sizes are hexadecimal, and stoul() stops at a ';' that begins a chunk extension. For
            // "5\r\nhello\r\n0\r\n\r\n" the first line ends at 1, the data starts at 3, and the
            // next position is 1 + 2 + 5 + 2 = 10, where the size 0 ends the loop. A body cut
            // short keeps the chunks decoded so far.
            size_t size = std::stoul(body.substr(pos, eol - pos), nullptr, 16);
            if (size == 0) break;
            decoded += body.substr(eol + 2, size);
            pos = eol + 2 + size + 2;
        }
        body = decoded;
    }
    r.body = body;
    return r;
}

bool listening(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // This is a real connection, closed at once without data, so the service sees a client that
    // comes and goes.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return connected;
}

} // namespace e2e

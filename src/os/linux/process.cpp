#include "os/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hostpulse::os {
namespace {

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program to run for `name`. A name with a slash is taken as it is; a bare
// name is searched in the PATH entries in order, where an empty entry means the
// working directory. The first match through an absolute entry runs; matches
// only through relative entries are refused.
Result<std::string> lookPath(std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (path.front() != '/') {
            return Result<std::string>::fail(
                execError(name, "cannot run executable found relative to current directory"));
        }
        if (isExecutableFile(path)) return Result<std::string>::of(path);
        return Result<std::string>::fail(execError(name, "executable file not found in $PATH"));
    }
    const char* env = std::getenv("PATH");
    std::string_view path = env != nullptr ? env : "";
    bool relativeMatch = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find(':', start);
        std::string dir(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        if (isExecutableFile(candidate)) {
            if (dir.front() == '/') return Result<std::string>::of(std::move(candidate));
            relativeMatch = true;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return Result<std::string>::fail(execError(name, relativeMatch
                                                         ? "cannot run executable found relative to current directory"
                                                         : "executable file not found in $PATH"));
}

struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttr {
    posix_spawnattr_t attr{};
    SpawnAttr() { posix_spawnattr_init(&attr); }
    ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
};

std::vector<char*> argvFor(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Where the child's streams go: `in` its standard input (else the null device);
// `out` both output streams (else the service's own, or the null device with
// `discardOutput`). With `ownGroup` it gets a process group of its own, so that
// a timeout can end everything it started as well.
struct SpawnIo {
    int in = -1;
    int out = -1;
    bool discardOutput = false;
    bool ownGroup = false;
};

Result<pid_t> spawn(const std::string& path, const std::vector<std::string>& args, const SpawnIo& io) {
    // Each step returns 0 or an error number; the first error ends the start.
    int err = 0;
    auto step = [&err](int result) {
        if (err == 0) err = result;
    };
    FileActions fa;
    if (io.in >= 0) {
        step(posix_spawn_file_actions_adddup2(&fa.actions, io.in, 0));
    } else {
        step(posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0));
    }
    if (io.out >= 0) {
        step(posix_spawn_file_actions_adddup2(&fa.actions, io.out, 1));
        step(posix_spawn_file_actions_adddup2(&fa.actions, io.out, 2));
    } else if (io.discardOutput) {
        step(posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0));
        step(posix_spawn_file_actions_adddup2(&fa.actions, 1, 2));
    }
    SpawnAttr sa;
    sigset_t none;
    sigemptyset(&none);
    step(posix_spawnattr_setsigmask(&sa.attr, &none));
    // Dispositions the service set to "ignore" (SIGPIPE, say) would survive exec.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    step(posix_spawnattr_setsigdefault(&sa.attr, &all));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (io.ownGroup) {
        step(posix_spawnattr_setpgroup(&sa.attr, 0));
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    step(posix_spawnattr_setflags(&sa.attr, flags));
    if (err != 0) return Result<pid_t>::fail("fork/exec " + path + ": " + std::generic_category().message(err));
    std::vector<char*> argv = argvFor(path, args);
    pid_t pid = 0;
    err = posix_spawn(&pid, path.c_str(), &fa.actions, &sa.attr, argv.data(), environ);
    if (err != 0) return Result<pid_t>::fail("fork/exec " + path + ": " + std::generic_category().message(err));
    return Result<pid_t>::of(pid);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

Status statusError(int status) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return code == 0 ? Status::ok() : Status::fail(exitStatusText(static_cast<unsigned long>(code)));
    }
    if (WIFSIGNALED(status)) {
        // sigdescr_np, unlike strsignal, shares no buffer between threads.
        const int signal = WTERMSIG(status);
        const char* description = ::sigdescr_np(signal);
        return Status::fail(std::string("signal: ") +
                            (description != nullptr ? description : "Unknown signal " + std::to_string(signal)));
    }
    return Status::fail("wait: unexpected status " + std::to_string(status));
}

void endGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL); // in case it left its group
    waitFor(pid);
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll; -1 (no bound) without one.
int pollWait(bool bounded, Clock::time_point deadline) {
    if (!bounded) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Writes `input` to the non-blocking `fd` by the deadline. A child that ends,
// or closes its input, without reading all of it is not an error here: its
// exit status tells. False only when the deadline passed.
bool writeWithin(int fd, std::string_view input, bool bounded, Clock::time_point deadline) {
    // A reader that has gone would raise SIGPIPE: held back on this thread,
    // and one that came is taken before the mask is put back.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    bool inTime = true;
    bool broken = false;
    while (!input.empty()) {
        const ssize_t n = ::write(fd, input.data(), input.size());
        if (n > 0) {
            input.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const int wait = pollWait(bounded, deadline);
            if (wait == 0) {
                inTime = false;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, wait);
            continue;
        }
        broken = n < 0 && errno == EPIPE;
        break;
    }
    if (broken && sigismember(&old, SIGPIPE) == 0) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return inTime;
}

} // namespace

Status runWithInput(std::string_view name, const std::vector<std::string>& args, std::string_view input,
                    std::chrono::milliseconds limit) {
    Result<std::string> found = lookPath(name);
    HOSTPULSE_TRY(found);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Status::fail(std::string("pipe: ") + std::generic_category().message(errno));
    Result<pid_t> child = spawn(found.value(), args, SpawnIo{fds[0], -1, true, true});
    ::close(fds[0]);
    if (!child) {
        ::close(fds[1]);
        return Status::fail(child.message());
    }
    const pid_t pid = child.value();
    const bool bounded = limit.count() > 0;
    const Clock::time_point deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    const bool written = writeWithin(fds[1], input, bounded, deadline);
    ::close(fds[1]); // the end of its input
    if (!written) {
        endGroup(pid);
        return Status::fail(execError(name, "timed out after " + limitText(limit)));
    }
    // No descriptor to wait on for the exit itself: ask often, the wait is short.
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return statusError(status);
        if (done < 0 && errno != EINTR)
            return Status::fail(std::string("wait: ") + std::generic_category().message(errno));
        if (bounded && Clock::now() >= deadline) {
            endGroup(pid);
            return Status::fail(execError(name, "timed out after " + limitText(limit)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Result<std::string> runAndCollect(std::string_view name, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
    Result<std::string> found = lookPath(name);
    if (!found) return found;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return Result<std::string>::fail(std::string("pipe: ") + std::generic_category().message(errno));
    Result<pid_t> child = spawn(found.value(), args, SpawnIo{-1, fds[1], false, true});
    ::close(fds[1]);
    if (!child) {
        ::close(fds[0]);
        return Result<std::string>::fail(child.message());
    }
    const pid_t pid = child.value();

    // Read while the child runs, so a chatty child never blocks on a full pipe;
    // the output ends when the last holder of the write end has gone.
    const bool bounded = limit.count() > 0;
    const Clock::time_point deadline = bounded ? Clock::now() + limit : Clock::time_point::max();
    std::string output;
    char buf[65536];
    bool timedOut = false;
    for (;;) {
        int wait = -1;
        if (bounded) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            wait = left > 1000000 ? 1000000 : static_cast<int>(left);
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    if (timedOut) {
        endGroup(pid);
        return Result<std::string>::fail(execError(name, "timed out after " + limitText(limit)));
    }
    // The pipe is closed once the child is gone, unless it left a descendant
    // holding it; either way the child itself is reaped here.
    Status exit = statusError(waitFor(pid));
    if (!exit) return Result<std::string>::fail(exit);
    return Result<std::string>::of(std::move(output));
}

Status startDetached(std::string_view name, const std::vector<std::string>& args) {
    Result<std::string> found = lookPath(name);
    HOSTPULSE_TRY(found);
    Result<pid_t> child = spawn(found.value(), args, SpawnIo{});
    HOSTPULSE_TRY(child);
    // Nobody waits for the child's result, but its exit must still be collected,
    // or it would stay behind as a zombie for the rest of the service's life.
    std::thread([pid = child.value()] { waitFor(pid); }).detach();
    return Status::ok();
}

} // namespace hostpulse::os

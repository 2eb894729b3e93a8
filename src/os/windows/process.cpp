#include "os/process.hpp"

#include <windows.h>

#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>

#include "os/windows/handle.hpp"
#include "os/windows/wide.hpp"

namespace hostpulse::os {
namespace {

using windows::Handle;
using windows::narrow;
using windows::systemMessage;
using windows::widen;

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

std::vector<std::wstring> split(std::wstring_view list) {
    std::vector<std::wstring> items;
    for (std::size_t start = 0;;) {
        const std::size_t end = list.find(L';', start);
        std::wstring item(list.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
        // A PATH entry may be quoted as a whole ("C:\Program Files\x").
        if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) items.push_back(std::move(item));
        if (end == std::wstring_view::npos) break;
        start = end + 1;
    }
    return items;
}

// "C:\x" and "\\server\share" are absolute; "x", ".\x", "C:x" and "\x" depend on
// the current directory or drive.
bool isAbsolute(std::wstring_view dir) {
    auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (dir.size() >= 3 && std::iswalpha(static_cast<wint_t>(dir[0])) && dir[1] == L':' && slash(dir[2])) return true;
    return dir.size() >= 2 && slash(dir[0]) && slash(dir[1]);
}

bool isFile(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
    auto identity = [](const std::wstring& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
        Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!file.valid()) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.h, &info)) return std::nullopt;
        return info;
    };
    const auto x = identity(a);
    const auto y = identity(b);
    return x && y && x->dwVolumeSerialNumber == y->dwVolumeSerialNumber && x->nFileIndexHigh == y->nFileIndexHigh &&
           x->nFileIndexLow == y->nFileIndexLow;
}

// The first file in `dir` that `name` names with one of `exts`. A name that
// already ends in one of them is tried as it is first, as the command shell does.
std::optional<std::wstring> findIn(const std::wstring& dir, const std::wstring& name,
                                   const std::vector<std::wstring>& exts) {
    std::wstring base = dir;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base.push_back(L'\\');
    base += name;
    const std::wstring lowerName = lower(name);
    for (const std::wstring& ext : exts) {
        if (lowerName.size() > ext.size() && lowerName.compare(lowerName.size() - ext.size(), ext.size(), ext) == 0) {
            if (isFile(base)) return base;
            break;
        }
    }
    for (const std::wstring& ext : exts) {
        if (isFile(base + ext)) return base + ext;
    }
    return std::nullopt;
}

constexpr std::string_view kRelative = "cannot run executable found relative to current directory";

// The working directory first (unless NoDefaultCurrentDirectoryInExePath is
// set), then each PATH entry. Only a match through an absolute PATH entry runs,
// and only when the working directory holds no other match: a file planted
// there must not run in place of, or instead of, the real one.
Result<std::wstring> lookPath(std::string_view name) {
    std::vector<std::wstring> exts;
    if (auto pathext = environmentVariable(L"PATHEXT")) {
        for (std::wstring& e : split(*pathext)) {
            e = lower(std::move(e));
            if (e.front() != L'.') e.insert(e.begin(), L'.');
            exts.push_back(std::move(e));
        }
    }
    if (exts.empty()) exts = {L".com", L".exe", L".bat", L".cmd"};
    const std::wstring wname = widen(name);

    // A name with a folder in it is that file (with one of the extensions
    // when it has none), never searched; only an absolute one runs.
    if (wname.find_first_of(L"\\/:") != std::wstring::npos) {
        if (!isAbsolute(wname)) return Result<std::wstring>::fail(execError(name, kRelative));
        const std::size_t slash = wname.find_last_of(L"\\/");
        if (auto match = findIn(wname.substr(0, slash), wname.substr(slash + 1), exts)) {
            return Result<std::wstring>::of(std::move(*match));
        }
        return Result<std::wstring>::fail(execError(name, "executable file not found in %PATH%"));
    }

    std::optional<std::wstring> inWorkingDir;
    if (!environmentVariable(L"NoDefaultCurrentDirectoryInExePath")) inWorkingDir = findIn(L".", wname, exts);

    bool relativeMatch = inWorkingDir.has_value();
    for (const std::wstring& dir : split(environmentVariable(L"PATH").value_or(L""))) {
        std::optional<std::wstring> match = findIn(dir, wname, exts);
        if (!match) continue;
        if (!isAbsolute(dir)) {
            relativeMatch = true;
            continue;
        }
        if (inWorkingDir && !sameFile(*inWorkingDir, *match)) break;
        return Result<std::wstring>::of(std::move(*match));
    }
    return Result<std::wstring>::fail(
        execError(name, relativeMatch ? kRelative : std::string_view("executable file not found in %PATH%")));
}

Handle openNullInput() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return Handle(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
}

struct Child {
    Handle process;
    Handle thread;
};

// Starts `path` suspended, so the caller can place it in a job before it runs.
Result<Child> create(const std::wstring& path, const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err,
                     DWORD flags) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(narrow(path));
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring commandLine = widen(windowsCommandLine(argv));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &si, &pi)) {
        // Some of these messages name the file as "%1" ("%1 is not a valid Win32 application.").
        std::string message = systemMessage(GetLastError());
        if (const std::size_t at = message.find("%1"); at != std::string::npos) message.replace(at, 2, argv.front());
        return Result<Child>::fail("fork/exec " + argv.front() + ": " + message);
    }
    Child child;
    child.process.h = pi.hProcess;
    child.thread.h = pi.hThread;
    return Result<Child>::of(std::move(child));
}

// Owned jointly by the call and its reader thread, so that a reader stuck on a
// pipe that something outside the job still holds can be left behind safely.
struct Reader {
    Handle pipe;
    std::string output;
};

DWORD WINAPI readAll(void* arg) {
    auto* own = static_cast<std::shared_ptr<Reader>*>(arg);
    Reader& r = **own;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(r.pipe.h, buf, sizeof buf, &n, nullptr) && n > 0) r.output.append(buf, n);
    delete own;
    return 0;
}

// Handles made inheritable for one child are inherited by every child created
// meanwhile; a pipe's write end leaking into another launch's child would keep
// that pipe open until the other child ends. So launches take turns.
std::mutex& launchMutex() {
    static std::mutex m;
    return m;
}

} // namespace

Result<std::string> runAndCollect(std::string_view name, const std::vector<std::string>& args,
                                  std::chrono::milliseconds limit) {
    Result<std::wstring> found = lookPath(name);
    HOSTPULSE_TRY(found);

    // The job lets a timeout end the child together with whatever it started
    // (a batch file runs inside cmd.exe, which starts the real program). Without
    // it a timeout would end the child alone, so a job that cannot be made is
    // an error.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.h == nullptr) return Result<std::string>::fail("job: " + systemMessage(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        return Result<std::string>::fail("job: " + systemMessage(GetLastError()));
    }
    auto reader = std::make_shared<Reader>();
    Result<Child> child = [&]() -> Result<Child> {
        std::lock_guard<std::mutex> lock(launchMutex());
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
            return Result<Child>::fail("pipe: " + systemMessage(GetLastError()));
        }
        reader->pipe.h = readEnd;
        Handle writing(writeEnd); // closed at once after the start, else the pipe never ends
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        Handle nul = openNullInput();
        return create(found.value(), args, nul.h, writeEnd, writeEnd, CREATE_NO_WINDOW | CREATE_SUSPENDED);
    }();
    HOSTPULSE_TRY(child);
    if (!AssignProcessToJobObject(job.h, child.value().process.h)) {
        const DWORD error = GetLastError();
        TerminateProcess(child.value().process.h, 1);
        return Result<std::string>::fail("job: " + systemMessage(error));
    }
    ResumeThread(child.value().thread.h);

    // Read while the child runs, so a chatty child never blocks on a full pipe.
    auto* readerShare = new std::shared_ptr<Reader>(reader);
    Handle readerThread(CreateThread(nullptr, 0, readAll, readerShare, 0, nullptr));
    if (readerThread.h == nullptr) {
        delete readerShare;
        TerminateJobObject(job.h, 1);
        TerminateProcess(child.value().process.h, 1);
        return Result<std::string>::fail("thread: " + systemMessage(GetLastError()));
    }

    using Clock = std::chrono::steady_clock;
    const bool bounded = limit.count() > 0;
    const Clock::time_point deadline = Clock::now() + (bounded ? limit : std::chrono::milliseconds(0));
    auto waitWithin = [&](HANDLE h) {
        if (!bounded) return WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const DWORD ms = left <= 0 ? 0 : left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
        return WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    };
    // The exit code is read only after the process has ended: 259 is also
    // what GetExitCodeProcess says of a process still running.
    const bool ended = waitWithin(child.value().process.h) && waitWithin(readerThread.h);
    if (!ended) {
        TerminateJobObject(job.h, 1);
        TerminateProcess(child.value().process.h, 1);
        // Ending the job closed the write ends it held; should one be held
        // outside it, the reader is left to finish on its own.
        return Result<std::string>::fail(execError(name, "timed out after " + limitText(limit)));
    }
    DWORD code = 0;
    GetExitCodeProcess(child.value().process.h, &code);
    if (code != 0) return Result<std::string>::fail(exitStatusText(code));
    return Result<std::string>::of(std::move(reader->output));
}

Status runWithInput(std::string_view name, const std::vector<std::string>& args, std::string_view input,
                    std::chrono::milliseconds limit) {
    Result<std::wstring> found = lookPath(name);
    HOSTPULSE_TRY(found);
    // A job, as for runAndCollect: a timeout ends the child and what it started.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job.h == nullptr) return Status::fail("job: " + systemMessage(GetLastError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &info, sizeof info)) {
        return Status::fail("job: " + systemMessage(GetLastError()));
    }
    Handle writing;
    Result<Child> child = [&]() -> Result<Child> {
        std::lock_guard<std::mutex> lock(launchMutex());
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        // Sized to hold all of the input: it is written while the child is
        // still suspended, so the write can never wait on the child.
        const DWORD size = static_cast<DWORD>(input.size() + 4096);
        if (!CreatePipe(&readEnd, &writeEnd, &sa, size)) {
            return Result<Child>::fail("pipe: " + systemMessage(GetLastError()));
        }
        Handle reading(readEnd); // the child's copy is all that must stay open
        writing.h = writeEnd;
        SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        Handle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr));
        return create(found.value(), args, readEnd, nul.h, nul.h, CREATE_NO_WINDOW | CREATE_SUSPENDED);
    }();
    HOSTPULSE_TRY(child);
    if (!AssignProcessToJobObject(job.h, child.value().process.h)) {
        const DWORD error = GetLastError();
        TerminateProcess(child.value().process.h, 1);
        return Status::fail("job: " + systemMessage(error));
    }
    for (std::string_view rest = input; !rest.empty();) {
        DWORD n = 0;
        if (!WriteFile(writing.h, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr) || n == 0) break;
        rest.remove_prefix(n);
    }
    writing.reset(); // the end of its input
    ResumeThread(child.value().thread.h);

    const DWORD wait = limit.count() <= 0          ? INFINITE
                       : limit.count() >= INFINITE ? INFINITE - 1
                                                   : static_cast<DWORD>(limit.count());
    if (WaitForSingleObject(child.value().process.h, wait) != WAIT_OBJECT_0) {
        TerminateJobObject(job.h, 1);
        TerminateProcess(child.value().process.h, 1);
        return Status::fail(execError(name, "timed out after " + limitText(limit)));
    }
    DWORD code = 0;
    GetExitCodeProcess(child.value().process.h, &code);
    return code == 0 ? Status::ok() : Status::fail(exitStatusText(code));
}

namespace {

// An inheritable copy of one of the service's standard handles (the child must
// get inheritable ones), or nothing when that handle is absent.
Handle inheritableCopy(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return Handle();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return Handle();
    }
    return Handle(copy);
}

} // namespace

Status startDetached(std::string_view name, const std::vector<std::string>& args) {
    Result<std::wstring> found = lookPath(name);
    HOSTPULSE_TRY(found);
    Result<Child> child = [&] {
        std::lock_guard<std::mutex> lock(launchMutex());
        Handle nul = openNullInput();
        Handle out = inheritableCopy(STD_OUTPUT_HANDLE);
        Handle err = inheritableCopy(STD_ERROR_HANDLE);
        return create(found.value(), args, nul.h, out.h, err.h, 0);
    }();
    HOSTPULSE_TRY(child);
    return Status::ok();
}

} // namespace hostpulse::os

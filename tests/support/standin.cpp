/*
 * Lets the test executable act as another program. When the script variable is set, a global
 * initialiser collects the command line into g_args, hands the script to runScript and exits, so
 * main is not reached; when it is unset, start-up goes on as usual. writeStandIn copies the
 * running executable under another name, and a process started from that copy inherits the
 * variable and follows its script. The scoped classes save process-wide state in their
 * constructors and put it back in their destructors, so nested scopes on the same state must end
 * in reverse order.
 */
#include "support/standin.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hostpulse::test {
namespace {

namespace fs = std::filesystem;

// Must stay above g_standIn: globals of one file are built in order of definition, and that
// initialiser already fills this vector.
std::vector<std::string> g_args;

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash before another character, or at the very end, is kept as it is, so only the
        // two known escapes change the text.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
            out.push_back(text[++i] == 'n' ? '\n' : '\r');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void put(std::FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    // Flushed at once so that stdout and stderr keep the order of the steps when both go to one
    // pipe, and a reader sees the text before a following sleep.
    std::fflush(f);
}

[[noreturn]] void runScript(std::string_view script) {
#ifdef _WIN32
    // In text mode the Windows runtime would write "\n" as "\r\n" and drop "\r" on input, so
    // output and byte counts would differ from the script.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    int code = 0;
    // With "out:a|exit:3" (12 characters) the first step ends at 5 and start becomes 6; the second
    // finds no bar, ends at 12, and start 13 stops the loop.
    for (std::size_t start = 0; start <= script.size();) {
        std::size_t end = script.find('|', start);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view step = script.substr(start, end - start);
        start = end + 1;
        // Only the first colon separates, so the argument may hold further colons, as in
        // "out:GPU[0] : Card". Without a colon the whole step is the operation.
        const std::size_t colon = step.find(':');
        const std::string_view op = step.substr(0, colon);
        const std::string arg = colon == std::string_view::npos ? std::string() : unescape(step.substr(colon + 1));
        if (op == "out") {
            put(stdout, arg);
        } else if (op == "err") {
            put(stderr, arg);
        } else if (op == "stdin") {
            std::size_t total = 0;
            char buf[256];
            // fread returns 0 only at the end of input or on an error, so this waits until the
            // writing side has closed the pipe.
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) total += n;
            put(stdout, "stdin=" + std::to_string(total));
        } else if (op == "save") {
            std::string all;
            char buf[256];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) all.append(buf, n);
            if (std::FILE* f = std::fopen(arg.c_str(), "wb")) {
                put(f, all);
                std::fclose(f);
            }
        } else if (op == "append") {
            std::string all;
            char buf[256];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) all.append(buf, n);
            if (std::FILE* f = std::fopen(arg.c_str(), "ab")) {
                put(f, all + "\n");
                std::fclose(f);
            }
        } else if (op == "unless") {
            if (std::FILE* f = std::fopen(arg.c_str(), "rb")) {
                std::fclose(f);
                // Leaves the step loop, not just this branch; the program then ends with the code
                // set so far.
                break;
            }
        } else if (op == "args") {
            for (const std::string& a : g_args) put(stdout, "[" + a + "]");
        } else if (op == "file") {
            if (std::FILE* f = std::fopen(arg.c_str(), "wb")) std::fclose(f);
        } else if (op == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(arg.c_str())));
        } else if (op == "hold") {
            // Every page written, so that all of it is resident.
            static std::vector<std::vector<char>> held;
            // The shift turns MiB into bytes: hold:2 makes 2097152. The static vector outlives the
            // step, so several hold steps add up.
            held.emplace_back(static_cast<std::size_t>(std::atoll(arg.c_str())) << 20, '\1');
        } else if (op == "spin") {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoll(arg.c_str()));
            volatile unsigned spins = 0;
            while (std::chrono::steady_clock::now() < until) spins = spins + 1;
        } else if (op == "exit") {
            // Only records the code: later steps still run, and a later exit step overrides it.
            code = std::atoi(arg.c_str());
        }
    }
    std::exit(code);
}

fs::path selfPath() {
#ifdef _WIN32
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    return fs::path(std::wstring(buf, n));
#else
    // The link gives the executable's own path, whatever the working directory or the name it was
    // started by.
    return fs::read_symlink("/proc/self/exe");
#endif
}

// Runs before main: a stand-in never reaches the test runner.
const bool g_standIn = [] {
    const char* script = std::getenv(kStandInVariable);
    if (script == nullptr) return false;
#ifdef _WIN32
    // The arguments as the usual Windows splitting gives them, in UTF-16 (the
    // narrow __argv would lose what the ANSI code page cannot hold).
    using Split = wchar_t**(WINAPI*)(const wchar_t*, int*);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    auto split = reinterpret_cast<Split>(reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
    int argc = 0;
    wchar_t** argv = split(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        // Length -1 makes the count include the terminator: "abc" gives 4, hence the string of n -
        // 1 characters.
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
        g_args.push_back(std::move(arg));
    }
    // CommandLineToArgvW returns the whole list as one block, which the caller frees with
    // LocalFree.
    LocalFree(argv);
#else
    if (std::FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
        std::string all;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
        std::fclose(f);
        // NUL-terminated arguments; the first is the program.
        std::size_t start = all.find('\0');
        // start stands on the NUL before the next argument. For "rocm-smi", NUL, "--showallinfo",
        // NUL (23 bytes) it is 8, end is 22, and 13 characters are taken; then 22 + 1 is not below
        // 23 and the loop ends. An empty argument is kept as an empty string.
        while (start != std::string::npos && start + 1 < all.size()) {
            const std::size_t end = all.find('\0', start + 1);
            g_args.push_back(all.substr(start + 1, end - start - 1));
            start = end;
        }
    }
#endif
    runScript(script);
}();

} // namespace

std::string executableName(const std::string& name) {
#ifdef _WIN32
    return name + ".exe";
#else
    return name;
#endif
}

fs::path writeStandIn(const fs::path& dir, const std::string& name) {
    const fs::path target = dir / executableName(name);
    // Overwriting lets a test place the same name twice. Without an error_code argument a failed
    // copy throws.
    fs::copy_file(selfPath(), target, fs::copy_options::overwrite_existing);
    return target;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change below, because the pointer from getenv may not survive it.
    if (const char* old = std::getenv(name)) old_ = old;
#ifdef _WIN32
    // Windows keeps two copies: the process environment, which children inherit, and the C
    // runtime's, which getenv reads. A null pointer removes the variable from the first, an empty
    // text from the second.
    SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
    SetEnvironmentVariableA(name_.c_str(), old_ ? old_->c_str() : nullptr);
    _putenv_s(name_.c_str(), old_ ? old_->c_str() : "");
#else
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
#endif
}

// old_ is initialised before the body runs, so it holds the directory from before the change.
ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }

ScopedCwd::~ScopedCwd() { fs::current_path(old_); }

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter keeps two objects created in the same clock tick apart.
    path_ = fs::temp_directory_path() /
            ("hostpulse-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
    fs::create_directories(path_);
    // canonical needs an existing path, so it follows the creation. It resolves symbolic links,
    // which lets tests compare this path with resolved ones.
    path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw for a file that cannot be removed, which matters in a
    // destructor; what is left stays on disk.
    fs::remove_all(path_, ec);
}

bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one of Windows does not.
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

char pathSeparator() {
#ifdef _WIN32
    return ';';
#else
    return ':';
#endif
}

} // namespace hostpulse::test

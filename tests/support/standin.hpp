#pragma once
// Stand-in programs for launcher tests: a copy of the running test executable,
// placed under any name, which follows the script in HOSTPULSE_STANDIN instead
// of running the tests (the `standin` program, built from this file alone, does
// the same for the end-to-end tests). The script is a list of steps separated by "|":
//   out:TEXT   err:TEXT   write TEXT to stdout / stderr, flushed ("\n", "\r" escapes)
//   stdin      write "stdin=N" to stdout, N the bytes read from stdin up to its end
//   save:PATH  write all of stdin, up to its end, to the file PATH
//   append:PATH  add all of stdin, up to its end, and a line feed to the file PATH
//   unless:PATH  end here when the file PATH exists (a step that acts only once:
//              "unless:done|file:done|…")
//   args       write each argument (after the program name) as "[ARG]"
//   file:NAME  create the file NAME in the working directory
//   sleep:MS   sleep that many milliseconds
//   hold:MB    allocate and touch that many MiB, held until the program ends
//   spin:MS    keep one processor busy for that many milliseconds
//   exit:N     end with exit code N (the default is 0)
#include <filesystem>
#include <optional>
#include <string>

namespace hostpulse::test {

inline constexpr const char* kStandInVariable = "HOSTPULSE_STANDIN";

// The file name of a stand-in for `name` ("rocm-smi" -> "rocm-smi.exe" on Windows).
std::string executableName(const std::string& name);

// Copies the test executable to dir/executableName(name); returns the path.
std::filesystem::path writeStandIn(const std::filesystem::path& dir, const std::string& name);

// Sets (or with nullopt removes) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Changes the working directory for the scope.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

// A fresh empty directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Whether the Windows build runs under Wine.
bool underWine();

// The PATH list separator of the platform.
char pathSeparator();

} // namespace hostpulse::test

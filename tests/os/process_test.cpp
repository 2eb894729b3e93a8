#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "os/process.hpp"
#include "support/standin.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using hostpulse::os::runAndCollect;
using hostpulse::os::startDetached;
using hostpulse::test::kStandInVariable;
using hostpulse::test::ScopedCwd;
using hostpulse::test::ScopedEnv;
using hostpulse::test::TempDir;
using hostpulse::test::writeStandIn;

// Default limit for runs expected to finish by themselves; a test that needs a shorter one passes
// its own.
constexpr auto kLimit = std::chrono::seconds(20);

#ifdef _WIN32
constexpr const char* kNotFound = "executable file not found in %PATH%";
#else
constexpr const char* kNotFound = "executable file not found in $PATH";
#endif
// Expected when a program was matched by way of the working directory or a relative PATH entry,
// whereas kNotFound means that no usable file matched.
constexpr const char* kRelative = "cannot run executable found relative to current directory";

std::string execError(const std::string& name, const std::string& what) { return "exec: \"" + name + "\": " + what; }

std::string joinPath(std::initializer_list<std::string> entries) {
    std::string path;
    // A flag, not path.empty(), decides on the separator because the first entry may itself be
    // empty: {"", "/b"} must give a separator followed by /b, or the empty entry would vanish.
    bool first = true;
    for (const std::string& e : entries) {
        if (!first) path.push_back(hostpulse::test::pathSeparator());
        path += e;
        first = false;
    }
    return path;
}

// Each test gets a working directory and a PATH of its own; the working
// directory rule is switched off unless a test is about it.
class Launcher : public ::testing::Test {
protected:
    // root must stay the first member: bin and work are initialised from its path, and since
    // destruction runs in reverse, the scoped directory and variables go before it does.
    TempDir root;
    fs::path bin = root.path() / "bin";
    fs::path work = root.path() / "work";
    // Optional because these can only be set up once the directories exist, and so that a test can
    // swap one with emplace, which destroys the held object before building the next.
    std::optional<ScopedCwd> cwd;
    std::optional<ScopedEnv> path;
    std::optional<ScopedEnv> noCwd;
    std::optional<ScopedEnv> pathext;

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(work);
        cwd.emplace(work);
        path.emplace("PATH", bin.string());
        noCwd.emplace("NoDefaultCurrentDirectoryInExePath", std::nullopt);
        pathext.emplace("PATHEXT", std::nullopt);
    }

    hostpulse::Result<std::string> run(const std::string& name, const std::string& script,
                                       const std::vector<std::string>& args = {},
                                       std::chrono::milliseconds limit = kLimit) {
        // Lives until the result has been built, so the script is in the environment for the whole
        // call.
        ScopedEnv standIn(kStandInVariable, script);
        return runAndCollect(name, args, limit);
    }
};

TEST_F(Launcher, CollectsOutputOfAProgramOnPath) {
    writeStandIn(bin, "hp-tool");
    auto r = run("hp-tool", "out:one\\ntwo\\n");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "one\ntwo\n");
}

TEST_F(Launcher, NotFound) {
    auto r = run("hp-missing", "exit:0");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), execError("hp-missing", kNotFound));
}

TEST_F(Launcher, InterleavesStdoutAndStderrInWriteOrder) {
    writeStandIn(bin, "hp-tool");
    // Both streams have to end up in one ordered stream: collected apart and then joined, they
    // would give "135" followed by "24" and the newline.
    auto r = run("hp-tool", "out:1|err:2|out:3|err:4\\n|out:5");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "1234\n5");
}

TEST_F(Launcher, NonZeroExitIsAnErrorWhateverItWrote) {
    writeStandIn(bin, "hp-tool");
    auto r = run("hp-tool", "out:report\\n|exit:1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "exit status 1");
}

TEST_F(Launcher, LargeExitCodes) {
#ifndef _WIN32
    // Only the low 8 bits would survive there: 65535 would arrive as 255, and 65536 as 0, a
    // success.
    GTEST_SKIP() << "exit codes are 8 bits wide on Linux";
#endif
    writeStandIn(bin, "hp-tool");
    EXPECT_EQ(run("hp-tool", "exit:65535").message(), "exit status 65535");
    EXPECT_EQ(run("hp-tool", "exit:65536").message(), "exit status 0x10000");
    EXPECT_EQ(run("hp-tool", "exit:259").message(), "exit status 259");
}

TEST_F(Launcher, EndedBySignalNamesTheSignal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no signals";
#else
    const struct {
        const char* signal;
        const char* text;
    } cases[] = {{"TERM", "signal: Terminated"}, {"KILL", "signal: Killed"}, {"SEGV", "signal: Segmentation fault"}};
    for (const auto& c : cases) {
        const fs::path script = bin / "hp-signal";
        // $$ is the shell's own process id, so the started process itself dies of the signal. The
        // temporary stream closes at the end of the statement, so the script is complete before it
        // is run.
        std::ofstream(script) << "#!/bin/sh\nkill -" << c.signal << " $$\n";
        fs::permissions(script, fs::perms::owner_all);
        auto r = runAndCollect("hp-signal", {}, kLimit);
        ASSERT_FALSE(r) << c.signal;
        EXPECT_EQ(r.message(), c.text);
    }
#endif
}

TEST_F(Launcher, ExitStatusText) {
    using hostpulse::os::exitStatusText;
    // Decimal up to 65535, lower-case hexadecimal from 65536 on.
    EXPECT_EQ(exitStatusText(1), "exit status 1");
    EXPECT_EQ(exitStatusText(255), "exit status 255");
    EXPECT_EQ(exitStatusText(65535), "exit status 65535");
    EXPECT_EQ(exitStatusText(65536), "exit status 0x10000");
    EXPECT_EQ(exitStatusText(0xC0000005UL), "exit status 0xc0000005");
}

TEST_F(Launcher, StandardInputIsTheNullDevice) {
    writeStandIn(bin, "hp-tool");
    // Give this process a standard input that never ends: a child inheriting it
    // would read "leak" and then wait until the time limit.
    int fds[2];
#ifdef _WIN32
    ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
    const int savedIn = _dup(0);
    ASSERT_EQ(_write(fds[1], "leak", 4), 4);
    ASSERT_EQ(_dup2(fds[0], 0), 0);
#else
    ASSERT_EQ(pipe(fds), 0);
    // dup2 below closes the real descriptor 0, so a duplicate is kept to put it back afterwards.
    const int savedIn = dup(0);
    ASSERT_EQ(write(fds[1], "leak", 4), 4);
    ASSERT_EQ(dup2(fds[0], 0), 0);
#endif
    auto r = run("hp-tool", "stdin", {}, std::chrono::seconds(5));
#ifdef _WIN32
    _dup2(savedIn, 0);
    _close(savedIn);
    _close(fds[0]);
    _close(fds[1]);
#else
    dup2(savedIn, 0);
    close(savedIn);
    close(fds[0]);
    close(fds[1]);
#endif
    // Checked only after descriptor 0 is restored: a failing ASSERT returns at once and would
    // leave the pipe as standard input for later tests.
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "stdin=0");
}

TEST_F(Launcher, EndsAChildThatOutlivesTheLimit) {
    writeStandIn(bin, "hp-tool");
    const auto start = std::chrono::steady_clock::now();
    auto r = run("hp-tool", "out:partial|sleep:30000", {}, std::chrono::milliseconds(500));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    // The error takes the place of the output, so "partial" does not show up in it.
    EXPECT_EQ(r.message(), execError("hp-tool", "timed out after 500ms"));
    EXPECT_LT(took, std::chrono::seconds(15)); // far below the child's 30 s
}

TEST_F(Launcher, PassesArgumentsUnchanged) {
    writeStandIn(bin, "hp-tool");
    const std::vector<std::string> args = {
        "--showallinfo", "",           "two words",        "tab\there",         "quote\"inside", "\"quoted\"",
        "back\\slash",   "trailing\\", "trailing space\\", "\\\\server\\share", "a\\\"b",        "ünï"};
    auto r = run("hp-tool", "args", args);
    ASSERT_TRUE(r) << r.message();
    // The brackets make argument borders visible: an empty argument shows as [], and a split "two
    // words" would show as [two][words].
    std::string expected;
    for (const std::string& a : args) expected += "[" + a + "]";
    EXPECT_EQ(r.value(), expected);
}

TEST_F(Launcher, WindowsCommandLineQuoting) {
    using hostpulse::os::windowsCommandLine;
    struct Case {
        std::vector<std::string> argv;
        std::string line;
    } cases[] = {
        {{"C:\\x\\rocm-smi.exe", "--showallinfo"}, "C:\\x\\rocm-smi.exe --showallinfo"},
        {{"C:\\Program Files\\p.exe", "-File", "Trayicon/trayicon.ps1"},
         "\"C:\\Program Files\\p.exe\" -File Trayicon/trayicon.ps1"},
        {{"p", ""}, "p \"\""},
        {{"p", "a b"}, "p \"a b\""},
        {{"p", "a\"b"}, "p \"a\\\"b\""},
        {{"p", "a\\b"}, "p a\\b"},
        {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
        {{"p", "a b\\"}, "p \"a b\\\\\""},
        {{"p", "a\\\\ b"}, "p \"a\\\\ b\""},
        {{"p", "\t"}, "p \"\t\""},
    };
    for (const Case& c : cases) EXPECT_EQ(windowsCommandLine(c.argv), c.line);
}

TEST_F(Launcher, MatchThroughARelativePathEntryIsRefused) {
    fs::create_directories(work / "rel");
    writeStandIn(work / "rel", "hp-tool");
    // rel stands first for both runs, so the second one shows that a match there does not end the
    // search: bin, further on, still wins.
    path.emplace("PATH", joinPath({"rel", bin.string()}));
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kRelative));

    // An absolute entry with the same program still runs it.
    writeStandIn(bin, "hp-tool");
    auto r = run("hp-tool", "out:absolute");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "absolute");
}

#ifdef _WIN32

TEST_F(Launcher, MatchOnlyInTheWorkingDirectoryIsRefused) {
    writeStandIn(work, "hp-tool");
    // The name is found without any PATH entry for it, hence the refusal and not kNotFound.
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kRelative));
}

TEST_F(Launcher, WorkingDirectoryMatchBesideAnotherOnPathIsRefused) {
    writeStandIn(work, "hp-tool");
    writeStandIn(bin, "hp-tool");
    // Unlike a match through a relative PATH entry, one in the working directory is refused even
    // though bin holds the program too.
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kRelative));
}

TEST_F(Launcher, WorkingDirectoryThatIsAlsoOnPathRuns) {
    writeStandIn(work, "hp-tool");
    // The absolute entry leads to the same file as the working directory does, so it may run.
    path.emplace("PATH", joinPath({work.string(), bin.string()}));
    auto r = run("hp-tool", "out:same");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "same");
}

TEST_F(Launcher, NoDefaultCurrentDirectoryInExePathSkipsTheWorkingDirectory) {
    writeStandIn(work, "hp-tool");
    writeStandIn(bin, "hp-tool");
    noCwd.emplace("NoDefaultCurrentDirectoryInExePath", "1");
    auto r = run("hp-tool", "out:path");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "path");
}

TEST_F(Launcher, ExtensionsComeFromPathext) {
    writeStandIn(bin, "hp-tool");
    pathext.emplace("PATHEXT", ".COM;.BAT");
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kNotFound));
    pathext.emplace("PATHEXT", ".com;.EXE");
    EXPECT_TRUE(run("hp-tool", "exit:0").isOk());
    // A name that carries a listed extension is found as it is.
    EXPECT_TRUE(run("hp-tool.exe", "exit:0").isOk());
}

TEST_F(Launcher, BatchFileStandIn) {
    // Binary mode keeps each \r\n as written. echo also prints the space before 1>&2, which is why
    // "second " ends in one below. The batch file does not read the script passed to run.
    std::ofstream(bin / "hp-batch.cmd", std::ios::binary) << "@echo off\r\necho first\r\necho second 1>&2\r\n";
    auto r = run("hp-batch", "exit:0");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.value(), "first\r\nsecond \r\n");

    std::ofstream(bin / "hp-failing.cmd", std::ios::binary) << "@echo off\r\necho first\r\nexit /b 3\r\n";
    auto failed = run("hp-failing", "exit:0");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "exit status 3");
}

#else

TEST_F(Launcher, WorkingDirectoryIsNotSearched) {
    writeStandIn(work, "hp-tool");
    // Here a plain name is looked up through PATH alone, so the file in work is not even noticed
    // and the error is kNotFound.
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kNotFound));
}

TEST_F(Launcher, EmptyPathEntryMeansTheWorkingDirectoryAndIsRefused) {
    writeStandIn(work, "hp-tool");
    // Gives a PATH that begins with a separator, that is, with an empty first entry.
    path.emplace("PATH", joinPath({"", bin.string()}));
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kRelative));
}

TEST_F(Launcher, NonExecutableFilesAreSkipped) {
    // Created without the execute bit, so the search passes over it and no start is attempted.
    std::ofstream(bin / "hp-tool") << "#!/bin/sh\n";
    EXPECT_EQ(run("hp-tool", "exit:0").message(), execError("hp-tool", kNotFound));
}

#endif

TEST_F(Launcher, StartFailureNamesThePath) {
    const fs::path bad = bin / hostpulse::test::executableName("hp-broken");
    std::ofstream(bad, std::ios::binary) << "this is not a program";
    // With the execute bit set the search accepts the file, so the failure comes from starting it.
    fs::permissions(bad, fs::perms::owner_all);
    auto r = run("hp-broken", "exit:0");
    ASSERT_FALSE(r);
    const std::string prefix = "fork/exec " + bad.string() + ": ";
    // Only the prefix is fixed; the reason after it is the system's own text, so it just has to be
    // there. Windows messages can carry a %1 placeholder, which must have been filled in or
    // removed.
    EXPECT_EQ(r.message().substr(0, prefix.size()), prefix) << r.message();
    EXPECT_GT(r.message().size(), prefix.size());
    EXPECT_EQ(r.message().find("%1"), std::string::npos) << r.message(); // the message names the file itself
}

TEST_F(Launcher, StartDetachedDoesNotWait) {
    writeStandIn(bin, "hp-tool");
    ScopedEnv standIn(kStandInVariable, "sleep:300|file:started.txt");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(startDetached("hp-tool", {"-File", "Trayicon/trayicon.ps1"}));
    EXPECT_FALSE(fs::exists(work / "started.txt")); // still asleep: the call did not wait
    // The child writes into work, the directory it inherits. The wait ends as soon as the file
    // appears and gives up after 20 s, so a child that never runs fails the next check and does
    // not hang the test.
    while (!fs::exists(work / "started.txt") && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(work / "started.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let it end before the directory goes

    // A failed search is still reported to the caller, although nothing waits for a started child.
    EXPECT_EQ(startDetached("hp-missing", {}).message(), execError("hp-missing", kNotFound));
}

} // namespace

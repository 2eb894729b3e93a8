// The NVIDIA loading code against stand-in libraries built beside the tests:
// the figures read, each way loading fails, and on Windows (under Wine) the
// places searched by default, with planted copies that must never load.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "os/nvidia.hpp"
#include "os/shared_library.hpp"
#include "support/standin.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace hostpulse::os::nvidia {

// Readable failures.
void PrintTo(const Gpu& gpu, std::ostream* os) {
    const auto put = [os](const char* key, const auto& figure) {
        *os << ' ' << key << '=';
        // Tests presence, not value: a figure that was read as 0 prints 0, never '-'.
        if (figure) {
            *os << *figure;
        } else {
            *os << '-';
        }
    };
    *os << '#' << gpu.index << " \"" << gpu.name << '"';
    put("busy", gpu.utilizationPercent);
    put("memory_busy", gpu.memoryUtilizationPercent);
    put("used", gpu.memoryUsedBytes);
    put("total", gpu.memoryTotalBytes);
    put("celsius", gpu.temperatureCelsius);
    put("watts", gpu.powerWatts);
    put("fan", gpu.fanPercent);
}

} // namespace hostpulse::os::nvidia

namespace {

namespace fs = std::filesystem;
using hostpulse::os::AnyFunction;
using hostpulse::os::findFunction;
using hostpulse::os::openSharedLibrary;
using hostpulse::os::SharedLibraryHandle;
using hostpulse::os::nvidia::Gpu;
using hostpulse::os::nvidia::loadedFrom;
using hostpulse::os::nvidia::loadLibrary;
using hostpulse::os::nvidia::readGpus;
using hostpulse::test::TempDir;

// The ull suffix makes the products 64 bits wide, and kGiB inherits that: 8 * kGiB is 8589934592,
// more than 32 bits hold.
constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// The plain stand-in's devices: the second lacks power (an error) and fan (not supported).
const std::vector<Gpu> kStandInGpus = {
    {"Stand-in GPU 0", 37, 12, 1 * kGiB, 8 * kGiB, 61, 45.5, 30, 0},
    {"Stand-in GPU 1", 5, 2, 512 * kMiB, 4 * kGiB, 48, std::nullopt, std::nullopt, 1},
};
// The planted one's single device.
const std::vector<Gpu> kPlantedGpus = {{"Planted GPU", 99, 98, 2 * kGiB, 2 * kGiB, 97, 999.0, 96, 0}};

// u8string() has the same encoding on both platforms, while string() would follow the system's
// code page on Windows. Its char8_t text is a type of its own, so it is copied unit by unit into
// the std::string that the loader's paths and messages are compared with.
std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path testExecutable() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH * 4];
    // A null module means the running program. The length returned leaves out the terminator, so
    // it is exactly what the string takes from the buffer.
    const DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return fs::path(std::wstring(buffer, length));
#else
    return fs::read_symlink("/proc/self/exe");
#endif
}

// A stand-in library as built: "nvml_standin", "nvml_standin_missing" or "nvml_standin_planted".
fs::path standIn(const std::string& variant) {
#ifdef _WIN32
    const char* suffix = ".dll";
#else
    const char* suffix = ".so";
#endif
    // The parentheses matter: / binds tighter than +, and a path has no + to append the suffix
    // with. For a test program /b/tests, "nvml_standin" gives /b/nvml-standins/nvml_standin.so.
    return testExecutable().parent_path() / "nvml-standins" / (variant + suffix);
}

// The devices of a library loaded from `paths`, or the load's error.
std::vector<Gpu> gpusFrom(const std::vector<std::string>& paths) {
    // EXPECT with an explicit return, because gtest's ASSERT macros only work in functions
    // returning void. After a failed load the caller gets an empty list and its own comparison
    // fails too.
    auto library = loadLibrary({paths});
    EXPECT_TRUE(library) << library.message();
    if (!library) return {};
    std::vector<Gpu> gpus;
    const hostpulse::Status read = readGpus(*library.value(), gpus);
    EXPECT_TRUE(read) << read.message();
    return gpus;
}

// The plain stand-in, also loaded by the test itself to reach its controls:
// the same file is one module, so both see one state.
class NvidiaStandIn : public testing::Test {
protected:
    void SetUp() override {
        auto opened = openSharedLibrary(utf8(path_));
        ASSERT_TRUE(opened) << opened.message();
        controls_ = std::move(opened).value();
        sessions_ = reinterpret_cast<int (*)()>(findFunction(*controls_, "standinSessions"));
        setInitAnswer_ = reinterpret_cast<void (*)(int)>(findFunction(*controls_, "standinSetInitAnswer"));
        setCountAnswer_ = reinterpret_cast<void (*)(int)>(findFunction(*controls_, "standinSetCountAnswer"));
        ASSERT_TRUE(sessions_ != nullptr && setInitAnswer_ != nullptr && setCountAnswer_ != nullptr);
        // The tests below expect exact session counts, so each must start with nothing
        // initialised.
        ASSERT_EQ(sessions_(), 0);
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp failed; without an opened library the setters below
        // are still null.
        if (!controls_) return;
        // The answers live in the library, not in the fixture, so a test that stopped at an ASSERT
        // could otherwise pass its forced error on to the next one.
        setInitAnswer_(0);
        setCountAnswer_(0);
    }

    const fs::path path_ = standIn("nvml_standin");
    // Must be held as long as the three pointers below are used, since they point into this
    // module. It also keeps the session count readable after the library under test has been
    // unloaded.
    SharedLibraryHandle controls_;
    int (*sessions_)() = nullptr;
    void (*setInitAnswer_)(int) = nullptr;
    void (*setCountAnswer_)(int) = nullptr;
};

// Power and fan missing on the second device must come back as empty figures, without failing the
// read or dropping the device. The planted library differs in its figures, so later tests can tell
// from a reading which file was loaded.
TEST_F(NvidiaStandIn, EveryFigureIsReadAndWhatADeviceLacksStaysEmpty) {
    EXPECT_EQ(gpusFrom({utf8(path_)}), kStandInGpus);
    EXPECT_EQ(gpusFrom({utf8(standIn("nvml_standin_planted"))}), kPlantedGpus);
}

TEST_F(NvidiaStandIn, LoadingInitialisesOnceAndUnloadingShutsDown) {
    {
        // Lives only in this block: its end unloads the library, which must bring the count from 1
        // back to 0. The two reads in between must not open sessions of their own.
        auto library = loadLibrary({{utf8(path_)}});
        ASSERT_TRUE(library) << library.message();
        EXPECT_EQ(loadedFrom(*library.value()), utf8(path_));
        EXPECT_EQ(sessions_(), 1);
        std::vector<Gpu> gpus;
        ASSERT_TRUE(readGpus(*library.value(), gpus));
        ASSERT_TRUE(readGpus(*library.value(), gpus));
        EXPECT_EQ(gpus, kStandInGpus) << "a second read replaces the first";
        EXPECT_EQ(sessions_(), 1);
    }
    EXPECT_EQ(sessions_(), 0);
}

TEST_F(NvidiaStandIn, TheFirstPlaceThatLoadsIsUsed) {
    TempDir dir;
    const std::string absent = utf8(dir.path() / "absent-library");
    // Three places: one that fails, one that loads, and one that would load but must not be
    // reached. The planted library's figures would show if the search went on past the first
    // success.
    auto library = loadLibrary({{absent, utf8(path_), utf8(standIn("nvml_standin_planted"))}});
    ASSERT_TRUE(library) << library.message();
    EXPECT_EQ(loadedFrom(*library.value()), utf8(path_));
    std::vector<Gpu> gpus;
    ASSERT_TRUE(readGpus(*library.value(), gpus));
    EXPECT_EQ(gpus, kStandInGpus);
}

TEST_F(NvidiaStandIn, EachWayLoadingFailsSaysWhich) {
    TempDir dir;
    const std::string absent = utf8(dir.path() / "absent-library");
    const std::string missing = utf8(standIn("nvml_standin_missing"));
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        int initAnswer;
        std::string expectedStart; // the whole message when it has no OS text
        bool wholeMessage;
    };
    const std::vector<Case> cases = {
        {"no library", {absent}, 0, "nvidia: no management library (cannot load " + absent + ": ", false},
        {"a function missing", {missing}, 0, "nvidia: " + missing + " has no nvmlDeviceGetMemoryInfo", true},
        {"initialisation fails",
         {utf8(path_)},
         9,
         "nvidia: nvmlInit_v2 in " + utf8(path_) + " failed: Driver Not Loaded",
         true},
#ifdef _WIN32
        {"a bare name", {"nvml.dll"}, 0, "nvidia: no management library (cannot load nvml.dll: not a full path)", true},
#endif
    };
    for (const Case& c : cases) {
        // Set for every case, so the 9 of the initialisation case does not carry over into one
        // that follows it.
        setInitAnswer_(c.initAnswer);
        auto library = loadLibrary({c.paths});
        ASSERT_FALSE(library) << c.what;
        if (c.wholeMessage) {
            EXPECT_EQ(library.message(), c.expectedStart) << c.what;
        } else {
            // Here the system's own error text follows the path and differs between machines, so
            // only the start and the closing parenthesis are compared.
            EXPECT_EQ(library.message().substr(0, c.expectedStart.size()), c.expectedStart) << c.what;
            EXPECT_EQ(library.message().back(), ')') << c.what;
        }
        EXPECT_EQ(sessions_(), 0) << c.what << ": nothing stays initialised";
    }
    setInitAnswer_(0);
    // Every place tried is named.
    auto both = loadLibrary({{absent, absent + "2"}});
    ASSERT_FALSE(both);
    // The first path is a prefix of the second, so the "2: " is what proves that the second place
    // was reported as well.
    EXPECT_NE(both.message().find("; cannot load " + absent + "2: "), std::string::npos) << both.message();
}

TEST_F(NvidiaStandIn, OnlyAFailingCountFailsAReading) {
    auto library = loadLibrary({{utf8(path_)}});
    ASSERT_TRUE(library) << library.message();
    // Set only after loading, so that the failure comes from the reading and not from the load.
    setCountAnswer_(999);
    // Starts with an entry in the list; with an empty one the check that a failed read clears it
    // would prove nothing.
    std::vector<Gpu> gpus = kPlantedGpus;
    const hostpulse::Status failed = readGpus(*library.value(), gpus);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "nvidia: nvmlDeviceGetCount_v2 failed: Unknown Error");
    EXPECT_TRUE(gpus.empty()) << "no stale entries are left behind";
    setCountAnswer_(0);
    // The same loaded library reads again once the count answers: one failed reading does not
    // spoil it.
    ASSERT_TRUE(readGpus(*library.value(), gpus));
    EXPECT_EQ(gpus, kStandInGpus);
}

TEST(NvidiaDefaultSearch, WithoutTheDriverFailsCleanly) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' own places are checked under Wine by NvidiaDefaultPlaces";
#else
    // Where the real library can be loaded, its absence cannot be tested.
    if (openSharedLibrary("libnvidia-ml.so.1")) GTEST_SKIP() << "this machine has the NVIDIA driver";
    auto library = loadLibrary();
    ASSERT_FALSE(library);
    const std::string start = "nvidia: no management library (cannot load libnvidia-ml.so.1: ";
    EXPECT_EQ(library.message().substr(0, start.size()), start) << library.message();
#endif
}

#ifdef _WIN32

// A copy of a stand-in at one of the trusted places, removed at the end with
// the folders made for it.
class Placed {
public:
    Placed(const fs::path& from, const fs::path& to) : to_(to) {
        // Collects the missing folders from the innermost outwards, up to the first that exists.
        // For the driver's place this can give NVSMI, then its parent. They are created in
        // reverse, as create_directory makes one level at a time, and removed in the collected
        // order, so each is empty when its turn comes.
        for (fs::path dir = to.parent_path(); !fs::exists(dir); dir = dir.parent_path()) made_.push_back(dir);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) fs::create_directory(*it);
        // Throws when the target exists, so a file already there is never overwritten.
        fs::copy_file(from, to);
    }
    ~Placed() {
        // The overloads taking an error code do not throw, which a destructor must not do. A
        // folder that has gained other content stays, because remove only deletes empty ones.
        std::error_code ignored;
        fs::remove(to_, ignored);
        for (const fs::path& dir : made_) fs::remove(dir, ignored);
    }
    // A copy would delete the file while the other object still stands for it.
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

private:
    fs::path to_;
    std::vector<fs::path> made_;
};

std::string environment(const wchar_t* name) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
    // The call returns 0 for an unset variable and the size needed, at least the buffer's, when
    // the value does not fit. Both come back as an empty string.
    return length > 0 && length < std::size(buffer) ? utf8(fs::path(std::wstring(buffer, length))) : std::string();
}

// The search with no paths given, in a throwaway Wine prefix: stand-ins go
// into the system directory and the driver's folder, and planted copies sit
// in the working directory and in a folder first on PATH.
class NvidiaDefaultPlaces : public testing::Test {
protected:
    void SetUp() override {
        if (!hostpulse::test::underWine()) {
            GTEST_SKIP() << "writes into the system directory: only in a throwaway Wine prefix";
        }
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        systemPlace_ = fs::path(std::wstring(system, length)) / "nvml.dll";
        // Read independently of the code under test, which asks the shell.
        const std::string programFiles = environment(L"ProgramW6432");
        ASSERT_FALSE(programFiles.empty());
        driverPlace_ = fs::path(programFiles) / "NVIDIA Corporation" / "NVSMI" / "nvml.dll";
        // Checked before anything is written: the tests put files at these two places and delete
        // them afterwards, which must not happen to a library that was already installed.
        if (fs::exists(systemPlace_) || fs::exists(driverPlace_)) GTEST_SKIP() << "a library is there already";

        fs::create_directories(plants_.path() / "cwd");
        fs::create_directories(plants_.path() / "onpath");
        fs::copy_file(standIn("nvml_standin_planted"), plants_.path() / "cwd" / "nvml.dll");
        fs::copy_file(standIn("nvml_standin_planted"), plants_.path() / "onpath" / "nvml.dll");
        cwd_.emplace(plants_.path() / "cwd");
        const std::string path = environment(L"PATH");
        // Put in front of the old value, so this copy is found before any other on PATH.
        path_.emplace("PATH", utf8(plants_.path() / "onpath") + ";" + path);
    }

    // The places as the code under test is expected to name them.
    std::string systemPlace() const { return utf8(systemPlace_); }
    std::string driverPlace() const { return utf8(driverPlace_); }

    fs::path systemPlace_;
    fs::path driverPlace_;
    // Declared before cwd_ and path_, so it is destroyed after them, members going in reverse
    // order: Windows does not remove a folder that is still the working directory.
    TempDir plants_;
    std::optional<hostpulse::test::ScopedCwd> cwd_;
    std::optional<hostpulse::test::ScopedEnv> path_;
};

// The plants are real bait: a bare-name load finds each of them.
TEST_F(NvidiaDefaultPlaces, PlantsAreWhatABareNameLoads) {
    // The order follows the search: the working directory comes before PATH, so the copy there
    // must be found first and deleted before the one on PATH can be reached.
    for (const char* where : {"cwd", "onpath"}) {
        HMODULE bare = LoadLibraryW(L"nvml.dll");
        ASSERT_NE(bare, nullptr) << where;
        wchar_t file[MAX_PATH * 4];
        const DWORD length = GetModuleFileNameW(bare, file, static_cast<DWORD>(std::size(file)));
        // Comes after the file name is read and before the copy is deleted: a loaded DLL cannot be
        // removed, and while it stayed loaded the next bare-name load would return it again.
        FreeLibrary(bare);
        EXPECT_EQ(fs::path(std::wstring(file, length)).parent_path().filename(), where);
        fs::remove(plants_.path() / where / "nvml.dll");
    }
}

TEST_F(NvidiaDefaultPlaces, NothingInTheTrustedPlacesLoadsNothing) {
    // Both plants are in place at this point, so a search that fell back to a bare name would
    // succeed and fail the test.
    auto library = loadLibrary();
    ASSERT_FALSE(library) << "loaded " << loadedFrom(*library.value());
    const std::string& text = library.message();
    const std::string start = "nvidia: no management library (cannot load " + systemPlace() + ": ";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_NE(text.find("; cannot load " + driverPlace() + ": "), std::string::npos) << text;
    // Named by full path only, so a plant cannot even be asked for.
    auto bare = loadLibrary({{"nvml.dll"}});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.message(), "nvidia: no management library (cannot load nvml.dll: not a full path)");
}

TEST_F(NvidiaDefaultPlaces, EachTrustedPlaceLoadsAndTheSystemDirectoryComesFirst) {
    const fs::path plain = standIn("nvml_standin");
    const fs::path other = standIn("nvml_standin_planted");
    struct Case {
        const char* what;
        // A null pointer leaves that place empty for the case.
        const fs::path* inSystem;
        const fs::path* inDriverFolder;
        bool fromSystem;
    };
    // In the last case the two places hold different libraries, so the figures show which one was
    // loaded as well as the path does.
    const std::vector<Case> cases = {
        {"system directory only", &plain, nullptr, true},
        {"driver folder only", nullptr, &plain, false},
        {"both: the system directory's", &plain, &other, true},
    };
    for (const Case& c : cases) {
        // Declared before the library, so the library is unloaded first and the files can then be
        // deleted. A copy left in the system directory would be loaded in the next case, where
        // only the driver's folder should answer.
        std::optional<Placed> system, driver;
        if (c.inSystem != nullptr) system.emplace(*c.inSystem, systemPlace_);
        if (c.inDriverFolder != nullptr) driver.emplace(*c.inDriverFolder, driverPlace_);
        auto library = loadLibrary();
        ASSERT_TRUE(library) << c.what << ": " << library.message();
        EXPECT_EQ(loadedFrom(*library.value()), c.fromSystem ? systemPlace() : driverPlace()) << c.what;
        std::vector<Gpu> gpus;
        ASSERT_TRUE(readGpus(*library.value(), gpus)) << c.what;
        EXPECT_EQ(gpus, kStandInGpus) << c.what;
    }
}

#endif

} // namespace

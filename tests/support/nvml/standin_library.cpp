// A stand-in for the NVIDIA management library with fixed readings, loaded by
// the tests through the service's own loading code. Built three ways:
//   plain                         two devices, one lacking some figures
//   STANDIN_WITHOUT_MEMORY_INFO   the same without nvmlDeviceGetMemoryInfo
//   STANDIN_PLANTED               one device with readings of its own, to show which file was loaded
// Besides the library's functions it exports standin* controls, which a test
// reaches by loading the same file itself (one module, one state).
#include <cstring>

#ifdef _WIN32
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The documented codes the stand-in answers with.
constexpr int kSuccess = 0;
constexpr int kUninitialized = 1;
constexpr int kInvalidArgument = 2;
constexpr int kNotSupported = 3;
constexpr int kInsufficientSize = 7;
constexpr int kUnknown = 999;

constexpr unsigned long long kMiB = 1024ull * 1024;
constexpr unsigned long long kGiB = 1024 * kMiB;

// One device's answers; a negative figure answers with that error code instead.
struct Device {
    const char* name;
    unsigned gpuPercent;
    unsigned memoryPercent;
    unsigned long long totalBytes;
    unsigned long long usedBytes;
    unsigned celsius;
    long long milliwatts;
    long long fanPercent;
};

#ifdef STANDIN_PLANTED
Device g_devices[] = {
    {"Planted GPU", 99, 98, 2 * kGiB, 2 * kGiB, 97, 999000, 96},
};
#else
Device g_devices[] = {
    {"Stand-in GPU 0", 37, 12, 8 * kGiB, 1 * kGiB, 61, 45500, 30},
    {"Stand-in GPU 1", 5, 2, 4 * kGiB, 512 * kMiB, 48, -kUnknown, -kNotSupported},
};
#endif
constexpr unsigned kDeviceCount = sizeof g_devices / sizeof g_devices[0];

int g_sessions = 0; // nvmlInit_v2 calls not yet shut down
int g_initAnswer = kSuccess;
int g_countAnswer = kSuccess;

Device* deviceOf(void* handle) {
    for (Device& d : g_devices) {
        if (handle == &d) return &d;
    }
    return nullptr;
}

int figure(long long value, unsigned* out) {
    if (value < 0) return static_cast<int>(-value);
    *out = static_cast<unsigned>(value);
    return kSuccess;
}

} // namespace

// --- the management library's functions -------------------------------------

STANDIN_EXPORT int nvmlInit_v2() {
    if (g_initAnswer != kSuccess) return g_initAnswer;
    ++g_sessions;
    return kSuccess;
}

STANDIN_EXPORT int nvmlShutdown() {
    if (g_sessions == 0) return kUninitialized;
    --g_sessions;
    return kSuccess;
}

STANDIN_EXPORT const char* nvmlErrorString(int code) {
    switch (code) {
    case kSuccess: return "Success";
    case kUninitialized: return "Uninitialized";
    case kInvalidArgument: return "Invalid Argument";
    case kNotSupported: return "Not Supported";
    case 9: return "Driver Not Loaded";
    default: return "Unknown Error";
    }
}

STANDIN_EXPORT int nvmlDeviceGetCount_v2(unsigned* count) {
    if (g_sessions == 0) return kUninitialized;
    if (g_countAnswer != kSuccess) return g_countAnswer;
    *count = kDeviceCount;
    return kSuccess;
}

STANDIN_EXPORT int nvmlDeviceGetHandleByIndex_v2(unsigned index, void** device) {
    if (g_sessions == 0) return kUninitialized;
    if (index >= kDeviceCount || device == nullptr) return kInvalidArgument;
    *device = &g_devices[index];
    return kSuccess;
}

STANDIN_EXPORT int nvmlDeviceGetName(void* handle, char* name, unsigned length) {
    const Device* d = deviceOf(handle);
    if (d == nullptr || name == nullptr) return kInvalidArgument;
    if (std::strlen(d->name) + 1 > length) return kInsufficientSize;
    std::strcpy(name, d->name);
    return kSuccess;
}

struct Utilization {
    unsigned gpu;
    unsigned memory;
};

STANDIN_EXPORT int nvmlDeviceGetUtilizationRates(void* handle, Utilization* out) {
    const Device* d = deviceOf(handle);
    if (d == nullptr || out == nullptr) return kInvalidArgument;
    out->gpu = d->gpuPercent;
    out->memory = d->memoryPercent;
    return kSuccess;
}

#ifndef STANDIN_WITHOUT_MEMORY_INFO
struct Memory {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
};

STANDIN_EXPORT int nvmlDeviceGetMemoryInfo(void* handle, Memory* out) {
    const Device* d = deviceOf(handle);
    if (d == nullptr || out == nullptr) return kInvalidArgument;
    out->total = d->totalBytes;
    out->free = d->totalBytes - d->usedBytes;
    out->used = d->usedBytes;
    return kSuccess;
}
#endif

STANDIN_EXPORT int nvmlDeviceGetTemperature(void* handle, int sensor, unsigned* celsius) {
    const Device* d = deviceOf(handle);
    // Only the die's sensor (0) exists.
    if (d == nullptr || sensor != 0 || celsius == nullptr) return kInvalidArgument;
    *celsius = d->celsius;
    return kSuccess;
}

STANDIN_EXPORT int nvmlDeviceGetPowerUsage(void* handle, unsigned* milliwatts) {
    const Device* d = deviceOf(handle);
    if (d == nullptr || milliwatts == nullptr) return kInvalidArgument;
    return figure(d->milliwatts, milliwatts);
}

STANDIN_EXPORT int nvmlDeviceGetFanSpeed(void* handle, unsigned* percent) {
    const Device* d = deviceOf(handle);
    if (d == nullptr || percent == nullptr) return kInvalidArgument;
    return figure(d->fanPercent, percent);
}

// --- controls for the tests ---------------------------------------------------

// Initialisations not yet shut down.
STANDIN_EXPORT int standinSessions() { return g_sessions; }

// What nvmlInit_v2 answers from now on (0: success).
STANDIN_EXPORT void standinSetInitAnswer(int code) { g_initAnswer = code; }

// What nvmlDeviceGetCount_v2 answers from now on (0: the devices).
STANDIN_EXPORT void standinSetCountAnswer(int code) { g_countAnswer = code; }

// Stand-in rocm-smi.exe for the end-to-end tests under Wine: a tool that hangs
// (the service cuts it off after its time limit).
#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}

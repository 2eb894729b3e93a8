// Stand-in powershell.exe for the end-to-end tests under Wine: records its
// arguments in powershell-args.txt in the working directory and exits 0.
#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* f = std::fopen("powershell-args.txt", "wb");
    if (f == nullptr) return 2;
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}

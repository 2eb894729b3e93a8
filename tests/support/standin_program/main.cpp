// The stand-in (support/standin.hpp) as a program of its own, built for the
// service's platform: the end-to-end tests configure it as a command of the
// service. Its script runs before main; without one there is nothing to do.
#include <cstdio>

int main() {
    std::fputs("standin: HOSTPULSE_STANDIN holds no script\n", stderr);
    return 2;
}

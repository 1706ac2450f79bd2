#pragma once
#include <cstdio>
#include <cstring>
#include <ctime>

// The one line both start-up children print once their window is up:
// "ready <CLOCK_MONOTONIC ns> <VmHWM kB>". The driver reads the clock on the
// same monotonic clock before it spawns, so the difference is the whole
// start-up, loader and static initialisers included.
inline long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

inline void reportReady()
{
    const long long readyNs = monotonicNs();
    long hwmKb = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %ld kB", &hwmKb) == 1)
                break;
        std::fclose(status);
    }
    std::printf("ready %lld %ld\n", readyNs, hwmKb);
    std::fflush(stdout);
}

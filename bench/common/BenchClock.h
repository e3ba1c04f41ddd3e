#pragma once
// The clocks the benchmarks read: monotonic and wall time, and the CPU time of the process or
// of the calling thread. Header only, no Qt (the scene programs do without it); any thread.
#include <sys/resource.h>

#include <cstdint>
#include <ctime>

namespace zrbench {

// Nanoseconds on `clock`: CLOCK_MONOTONIC, CLOCK_REALTIME, or a CPU-time clock
// (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID).
inline int64_t nowNs(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline double nowMs(clockid_t clock = CLOCK_MONOTONIC) { return double(nowNs(clock)) / 1e6; }

inline double nowSeconds(clockid_t clock = CLOCK_MONOTONIC) { return double(nowNs(clock)) / 1e9; }

// User plus system CPU seconds of the whole process so far, all threads, as getrusage counts them.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 + double(usage.ru_stime.tv_sec)
        + double(usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the calling thread so far.
inline double threadCpuSeconds() { return nowSeconds(CLOCK_THREAD_CPUTIME_ID); }

} // namespace zrbench

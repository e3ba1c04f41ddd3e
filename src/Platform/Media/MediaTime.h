#pragma once
// Exact rational media time (value / timescale seconds), as used by sample buffers and the
// file writer. Plain value type, safe on any thread. Arithmetic and comparison are exact across
// timescales; any invalid operand gives an invalid result (comparison orders invalid first).
// Sample times in this program are on CLOCK_MONOTONIC: MediaTime::fromNanoseconds(clock_gettime).
#include <cstdint>

struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    enum Flag : uint32_t { Valid = 1, HasBeenRounded = 2, PositiveInfinity = 4, NegativeInfinity = 8, Indefinite = 16 };

    static MediaTime make(int64_t value, int32_t timescale);  // invalid when timescale <= 0
    static MediaTime invalid();
    static MediaTime zero();
    static MediaTime positiveInfinity();
    static MediaTime negativeInfinity();
    static MediaTime indefinite();
    static MediaTime fromNanoseconds(int64_t ns);              // timescale 1'000'000'000
    static MediaTime fromSeconds(double s, int32_t timescale);  // rounded to nearest tick
    // The current CLOCK_MONOTONIC time.
    static MediaTime monotonicNow();

    bool isValid() const { return (flags & Valid) != 0; }
    bool isNumeric() const { return isValid() && (flags & (PositiveInfinity | NegativeInfinity | Indefinite)) == 0; }
    double seconds() const;            // NaN when invalid or indefinite, +-inf for infinities
    int64_t nanoseconds() const;       // 0 when not numeric; rounded to nearest
    // Same instant in another timescale, rounded half away from zero (HasBeenRounded set when inexact).
    MediaTime convertScale(int32_t timescale) const;
    // Value of this time in `timescale` ticks, rounded to nearest; 0 when not numeric.
    int64_t valueInTimescale(int32_t timescale) const;

    // -1, 0, 1. Invalid < everything valid; -inf < numbers < +inf; indefinite after +inf.
    static int compare(const MediaTime& a, const MediaTime& b);

    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
    friend bool operator!=(const MediaTime& a, const MediaTime& b) { return compare(a, b) != 0; }
    friend bool operator<(const MediaTime& a, const MediaTime& b) { return compare(a, b) < 0; }
    friend bool operator<=(const MediaTime& a, const MediaTime& b) { return compare(a, b) <= 0; }
    friend bool operator>(const MediaTime& a, const MediaTime& b) { return compare(a, b) > 0; }
    friend bool operator>=(const MediaTime& a, const MediaTime& b) { return compare(a, b) >= 0; }
};

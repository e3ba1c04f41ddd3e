/*
 * Builds, adds, compares and rescales times held as a whole number of ticks over a timescale. The
 * flags choose the path: + and - first turn away invalid operands, then settle infinities and
 * indefinite times, and only two numeric operands reach combine(), which divides by the
 * timescales. Products are formed in __int128, so they cannot overflow before divRound() and
 * fitsInt64() bring them back to 64 bits. A time that lost precision on the way carries
 * HasBeenRounded, which later sums and conversions pass on.
 */
#include "Platform/Media/MediaTime.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <numeric>

namespace {


MediaTime special(uint32_t flag)
{
    // Value and timescale stay 0 in these times, so isNumeric() must be checked before anything
    // divides by the timescale.
    MediaTime t;
    t.flags = MediaTime::Valid | flag;
    return t;
}

// Rounds num/den (den > 0) half away from zero.
__int128 divRound(__int128 num, __int128 den)
{
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0) r = -r;
    // The sign comes from num because q may already be 0: -1/2 gives q = 0 and r = 1 after the
    // flip, and must become -1. Likewise 5/2 gives 3 and -5/2 gives -3.
    if (2 * r >= den) q += (num < 0) ? -1 : 1;
    return q;
}

bool fitsInt64(__int128 v)
{
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// Sum or difference of two numeric times, exact where the common timescale fits.
MediaTime combine(const MediaTime& a, const MediaTime& b, int sign)
{
    if (a.timescale == b.timescale) {
        // Widened first, so a sum beyond 64 bits is noticed by fitsInt64() and goes on to the
        // coarser ticks below instead of wrapping.
        __int128 v = static_cast<__int128>(a.value) + sign * static_cast<__int128>(b.value);
        if (fitsInt64(v)) {
            MediaTime r = MediaTime::make(static_cast<int64_t>(v), a.timescale);
            r.flags |= (a.flags | b.flags) & MediaTime::HasBeenRounded;
            r.epoch = a.epoch;
            return r;
        }
    }
    // The least common multiple holds both operands without rounding: 1/24 + 1/30 uses 120, where
    // num = 54, den = 720 and 54 * 120 / 720 = 9 ticks. With 1'000'000'000 and 44'100 it would be
    // 441'000'000'000, too big for int32_t, so the finer of the two timescales is used and the
    // result may be rounded.
    const int64_t lcm = std::lcm(static_cast<int64_t>(a.timescale), static_cast<int64_t>(b.timescale));
    int32_t scale = lcm <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(lcm) : std::max(a.timescale, b.timescale);
    // Exact sum as a fraction over a.ts * b.ts, then rounded into `scale`.
    const __int128 den = static_cast<__int128>(a.timescale) * b.timescale;
    const __int128 num = static_cast<__int128>(a.value) * b.timescale + sign * static_cast<__int128>(b.value) * a.timescale;
    __int128 scaledNum = num * scale;
    __int128 v = divRound(scaledNum, den);
    bool rounded = (scaledNum % den) != 0;
    // Each halving of the timescale about halves the tick count for the same instant. At a
    // timescale of 1 nothing coarser is left, and a sum that still does not fit becomes an
    // infinity.
    while (!fitsInt64(v) && scale > 1) {  // too large: coarser ticks
        scale = scale / 2;
        scaledNum = num * scale;
        v = divRound(scaledNum, den);
        rounded = true;
    }
    if (!fitsInt64(v))
        return special(v > 0 ? MediaTime::PositiveInfinity : MediaTime::NegativeInfinity);
    MediaTime r = MediaTime::make(static_cast<int64_t>(v), scale);
    if (rounded || ((a.flags | b.flags) & MediaTime::HasBeenRounded)) r.flags |= MediaTime::HasBeenRounded;
    // The result takes the left operand's epoch; the right one's is not looked at.
    r.epoch = a.epoch;
    return r;
}

// Lets operator- reuse addSpecial(). Numbers and indefinite times come back unchanged, which is
// enough because addSpecial() reads only the flags.
MediaTime negateSpecial(const MediaTime& t)
{
    if (t.flags & MediaTime::PositiveInfinity) return MediaTime::negativeInfinity();
    if (t.flags & MediaTime::NegativeInfinity) return MediaTime::positiveInfinity();
    return t;
}

MediaTime addSpecial(const MediaTime& a, const MediaTime& b)
{
    // At least one operand is non-numeric.
    if ((a.flags | b.flags) & MediaTime::Indefinite) return MediaTime::indefinite();
    const bool aPos = a.flags & MediaTime::PositiveInfinity, aNeg = a.flags & MediaTime::NegativeInfinity;
    const bool bPos = b.flags & MediaTime::PositiveInfinity, bNeg = b.flags & MediaTime::NegativeInfinity;
    // Opposite infinities have no defined sum, so +inf - +inf, which arrives here as +inf + -inf,
    // is indefinite.
    if ((aPos && bNeg) || (aNeg && bPos)) return MediaTime::indefinite();
    if (aPos || bPos) return MediaTime::positiveInfinity();
    return MediaTime::negativeInfinity();
}

// Gives compare() its order between kinds of time; only two times of rank 2 have ticks worth
// comparing.
int rank(const MediaTime& t)
{
    if (!t.isValid()) return 0;
    if (t.flags & MediaTime::NegativeInfinity) return 1;
    if (t.flags & MediaTime::PositiveInfinity) return 3;
    if (t.flags & MediaTime::Indefinite) return 4;
    return 2;
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale)
{
    if (timescale <= 0) return invalid();
    MediaTime t;
    t.value = value;
    t.timescale = timescale;
    t.flags = Valid;
    return t;
}

MediaTime MediaTime::invalid() { return MediaTime{}; }
MediaTime MediaTime::zero() { return make(0, 1); }
MediaTime MediaTime::positiveInfinity() { return special(PositiveInfinity); }
MediaTime MediaTime::negativeInfinity() { return special(NegativeInfinity); }
MediaTime MediaTime::indefinite() { return special(Indefinite); }
MediaTime MediaTime::fromNanoseconds(int64_t ns) { return make(ns, 1'000'000'000); }

MediaTime MediaTime::fromSeconds(double s, int32_t timescale)
{
    if (timescale <= 0 || std::isnan(s)) return invalid();
    if (std::isinf(s)) return s > 0 ? positiveInfinity() : negativeInfinity();
    const double ticks = std::round(s * timescale);
    // The limit lies just under 2^63 (about 9.223e18), because casting a double outside the
    // int64_t range is undefined.
    if (ticks >= 9.2e18 || ticks <= -9.2e18) return s > 0 ? positiveInfinity() : negativeInfinity();
    MediaTime t = make(static_cast<int64_t>(ticks), timescale);
    // For 0.033 s at a timescale of 600 the product is 19.8, so the time becomes 20 ticks and is
    // marked as rounded.
    if (ticks != s * timescale) t.flags |= HasBeenRounded;
    return t;
}

MediaTime MediaTime::monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return fromNanoseconds(static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

double MediaTime::seconds() const
{
    if (!isValid() || (flags & Indefinite)) return std::numeric_limits<double>::quiet_NaN();
    if (flags & PositiveInfinity) return std::numeric_limits<double>::infinity();
    if (flags & NegativeInfinity) return -std::numeric_limits<double>::infinity();
    // Whole and fractional parts apart keeps large nanosecond values precise.
    const int64_t whole = value / timescale;
    // The remainder keeps the value's sign, so -1'500'000'000 ns splits into -1 and -500'000'000
    // and gives -1.5.
    const int64_t rest = value % timescale;
    return static_cast<double>(whole) + static_cast<double>(rest) / timescale;
}

int64_t MediaTime::nanoseconds() const { return valueInTimescale(1'000'000'000); }

int64_t MediaTime::valueInTimescale(int32_t scale) const
{
    if (!isNumeric() || scale <= 0) return 0;
    if (scale == timescale) return value;
    const __int128 v = divRound(static_cast<__int128>(value) * scale, timescale);
    // A plain integer has no way to say infinity, so a value out of range stops at the nearest
    // int64_t limit, where convertScale() returns an infinity.
    if (!fitsInt64(v)) return v > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

MediaTime MediaTime::convertScale(int32_t scale) const
{
    if (!isValid() || scale <= 0) return invalid();
    if (!isNumeric()) return *this;
    if (scale == timescale) return *this;
    const __int128 num = static_cast<__int128>(value) * scale;
    const __int128 v = divRound(num, timescale);
    if (!fitsInt64(v)) return v > 0 ? positiveInfinity() : negativeInfinity();
    MediaTime r = make(static_cast<int64_t>(v), scale);
    r.epoch = epoch;
    if ((num % timescale) != 0 || (flags & HasBeenRounded)) r.flags |= HasBeenRounded;
    return r;
}

// Ranks decide first, then epochs, so a time in a later epoch is greater whatever its ticks.
// Numbers are compared by cross-multiplying, without rounding: 1/2 and 500/1000 both give 1000 and
// are equal. Two invalid times, two infinities of one sign or two indefinite times also count as
// equal, and HasBeenRounded plays no part.
int MediaTime::compare(const MediaTime& a, const MediaTime& b)
{
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra != 2) return 0;
    if (a.epoch != b.epoch) return a.epoch < b.epoch ? -1 : 1;
    const __int128 l = static_cast<__int128>(a.value) * b.timescale;
    const __int128 r = static_cast<__int128>(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}

MediaTime operator+(const MediaTime& a, const MediaTime& b)
{
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (!a.isNumeric() || !b.isNumeric()) return addSpecial(a, b);
    return combine(a, b, 1);
}

MediaTime operator-(const MediaTime& a, const MediaTime& b)
{
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (!a.isNumeric() || !b.isNumeric()) return addSpecial(a, negateSpecial(b));
    return combine(a, b, -1);
}

// Animation curves: keys, their settings and evaluation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "internal.h"

namespace fbxsdk {

namespace {

// Holds a curve's keys as parallel times and values plus shared attribute sets, and computes
// values and slopes between them. KeySetAll replaces the whole content at once and packs the
// attributes; the key getters read them back by index. The evaluating methods find the segment
// around a time by binary search, so the times must be in ascending order, which nothing here
// sorts or checks. They then wrap the curve in a short-lived CurveView, whose Segment turns flags,
// slopes and weights into one value and one slope.
const int kInterpolationMask = 0x0000000e;
// On a constant key this bit makes the segment take the value of the key at its end.
const int kConstantNextBit = FbxAnimCurveDef::eConstantNext;

uint32_t FloatToBits(float f) {
    // Copied with memcpy because reading a float through an integer pointer would break the
    // aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// One data word holds two 16-bit weights in ten-thousandths: the low half for this key's right
// side, the high half for the next key's left. Bits 0x0d050d05 give 3333 and 3333, so 0.3333 each.
void UnpackWeights(float word, double& right, double& nextLeft) {
    uint32_t bits = FloatToBits(word);
    right = (bits & 0xffffu) / 10000.0;
    nextLeft = (bits >> 16) / 10000.0;
}

double ClampWeight(double w) {
    // Keep the curve a function of time.
    if (!(w > 0.0001)) return 0.0001;
    // An unpacked half can reach 65535, a weight of 6.5535, so the upper bound is needed too.
    if (w > 0.99) return 0.99;
    return w;
}

// Seconds from `from` to `to` (to >= from), without overflowing on extreme ticks.
double TickSpan(FbxLongLong from, FbxLongLong to) {
    // Unsigned subtraction wraps, so the distance comes out right across zero: from -5 to 3 gives
    // 8. With to before from it would be a huge positive number instead.
    return static_cast<double>(static_cast<uint64_t>(to) - static_cast<uint64_t>(from)) /
           static_cast<double>(FbxTime::kTicksPerSecond);
}

}  // namespace

FbxTime FbxAnimCurve::KeyGetTime(int index) const {
    // An index out of range gives time zero, which a caller cannot tell from a real key at zero.
    if (index < 0 || index >= KeyGetCount()) return FbxTime(0);
    return FbxTime(Times()[static_cast<size_t>(index)]);
}

float FbxAnimCurve::KeyGetValue(int index) const {
    if (index < 0 || index >= KeyGetCount()) return 0.0f;
    return mValues[static_cast<size_t>(index)];
}

bool FbxAnimCurve::KeyAttr::operator==(const KeyAttr& o) const {
    // Bitwise: data words carry packed integers as well as numbers.
    return flags == o.flags && std::memcmp(data, o.data, sizeof data) == 0;
}

int FbxAnimCurve::KeyGetFlags(int index) const {
    if (index < 0 || index >= KeyGetCount()) return 0;
    return KeyGetAttr(index).flags;
}

FbxAnimCurveDef::EInterpolationType FbxAnimCurve::KeyGetInterpolation(int index) const {
    // Cubic wins if several bits are set, and linear is the fallback when neither other bit is,
    // which includes an index out of range, whose flags read as 0.
    int f = KeyGetFlags(index) & kInterpolationMask;
    if (f & FbxAnimCurveDef::eInterpolationCubic) return FbxAnimCurveDef::eInterpolationCubic;
    if (f & FbxAnimCurveDef::eInterpolationConstant) return FbxAnimCurveDef::eInterpolationConstant;
    return FbxAnimCurveDef::eInterpolationLinear;
}

void FbxAnimCurve::KeyGetData(int index, float data[4]) const {
    bool valid = index >= 0 && index < KeyGetCount();
    // The four words are written even for a bad index, as zeros, so the caller's array is defined
    // afterwards.
    for (int i = 0; i < 4; ++i) data[i] = valid ? KeyGetAttr(index).data[i] : 0.0f;
}

void FbxAnimCurve::KeySetAll(std::vector<FbxLongLong> times, std::vector<float> values, const std::vector<int>& flags,
                             const std::vector<float>& data) {
    KeySetAll(std::make_shared<const std::vector<FbxLongLong>>(std::move(times)), std::move(values), flags, data);
}

// The times come in a shared, read-only vector, so several curves can hold the same one.
// Shortening makes a new vector and leaves the other holders alone. A null pointer counts as no
// keys.
void FbxAnimCurve::KeySetAll(std::shared_ptr<const std::vector<FbxLongLong>> times, std::vector<float> values,
                             const std::vector<int>& flags, const std::vector<float>& data) {
    const size_t stored = times ? times->size() : 0;
    // The shorter list decides the key count: 5 times with 3 values make 3 keys.
    size_t n = std::min(stored, values.size());
    if (n != stored)
        times = std::make_shared<const std::vector<FbxLongLong>>(times->begin(),
                                                                 times->begin() + static_cast<std::ptrdiff_t>(n));
    values.resize(n);
    mTimes = std::move(times);
    mValues = std::move(values);
    mAttrs.clear();
    mAttrIndex.clear();
    for (size_t k = 0; k < n; ++k) {
        KeyAttr attr;
        attr.flags = k < flags.size() ? flags[k] : static_cast<int>(FbxAnimCurveDef::eInterpolationLinear);
        // Each key owns four consecutive words, so key 2 reads words 8 to 11. Words past the end
        // of the list become 0.
        for (size_t j = 0; j < 4; ++j) attr.data[j] = k * 4 + j < data.size() ? data[k * 4 + j] : 0.0f;
        if (k == 0) {
            mAttrs.push_back(attr);
            continue;
        }
        // Runs of equal sets share one.
        bool same = mAttrs[mAttrIndex.empty() ? 0 : mAttrIndex.back()] == attr;
        // An empty index means that all keys so far use set 0, so a curve with uniform attributes
        // stores one set and no index.
        if (same && mAttrIndex.empty()) continue;
        if (mAttrIndex.empty()) {
            mAttrIndex.reserve(n);
            // The first differing key starts the index, and the k keys before it are filled in
            // with set 0. Sets A A B B A end as stored sets A, B, A with index 0 0 1 1 2; only
            // neighbours are compared, so the returning A is stored again.
            mAttrIndex.assign(k, 0);
        }
        if (!same) mAttrs.push_back(attr);
        // Relies on the push just above: a new set's number is the last position in mAttrs.
        mAttrIndex.push_back(same ? mAttrIndex.back() : static_cast<uint32_t>(mAttrs.size() - 1));
    }
}

// Evaluation ----------------------------------------------------------------------

namespace {

// Borrows the curve's arrays by reference, so it must not outlive the call that makes it or a
// change of the keys.
struct CurveView {
    const std::vector<FbxLongLong>& t;
    const std::vector<float>& v;
    const FbxAnimCurve& curve;
    size_t n() const { return t.size(); }
    int Flags(size_t k) const { return curve.KeyGetAttr(static_cast<int>(k)).flags; }
    double Data(size_t k, int word) const { return curve.KeyGetAttr(static_cast<int>(k)).data[word]; }
    double Seconds(size_t a, size_t b) const { return TickSpan(t[a], t[b]); }
    // Slope of the straight line between two keys, per second.
    double Chord(size_t a, size_t b) const {
        // Two keys at the same time have no slope; 0 stands in and avoids dividing by zero.
        double dt = Seconds(a, b);
        return dt > 0.0 ? (static_cast<double>(v[b]) - v[a]) / dt : 0.0;
    }
    bool IsTCB(size_t k) const { return (Flags(k) & FbxAnimCurveDef::eTangentTCB) != 0; }
    // TCB takes precedence over user, and a key with neither flag is auto, so each key falls in
    // just one of the three groups.
    bool IsUser(size_t k) const { return (Flags(k) & FbxAnimCurveDef::eTangentUser) != 0 && !IsTCB(k); }
    bool IsAuto(size_t k) const { return !IsUser(k) && !IsTCB(k); }
    bool IsBroken(size_t k) const { return (Flags(k) & FbxAnimCurveDef::eTangentGenericBreak) != 0; }

    // Smooth slope through the neighbours; flat at the ends and, for
    // clamped keys, at local extremes.
    double AutoSlope(size_t k) const {
        if (k == 0 || k + 1 >= n()) return 0.0;
        bool clamp = (Flags(k) & (FbxAnimCurveDef::eTangentGenericClamp | 0x00004000)) != 0;
        if (clamp) {
            double a = v[k - 1], b = v[k], c = v[k + 1];
            // The tests include equality, so a key level with one neighbour also goes flat. Values
            // 0, 10, 4 one second apart give slope 0 at the middle key; unclamped it would be (4 -
            // 0) / 2 = 2.
            if ((b >= a && b >= c) || (b <= a && b <= c)) return 0.0;
        }
        return Chord(k - 1, k + 1);
    }
    // Kochanek-Bartels slopes from the key's tension, continuity and bias.
    void TcbSlopes(size_t k, double& left, double& right) const {
        double tension = Data(k, 0), continuity = Data(k, 1), bias = Data(k, 2);
        bool hasIn = k > 0, hasOut = k + 1 < n();
        double sIn = hasIn ? Chord(k - 1, k) : 0.0;
        double sOut = hasOut ? Chord(k, k + 1) : 0.0;
        // An end key has a chord on one side only and uses it for both, so the missing side does
        // not pull the slope towards zero.
        if (!hasIn) sIn = sOut;
        if (!hasOut) sOut = sIn;
        double a = 1.0 - tension;
        // With all three parameters 0, both sides are the mean of the chords: 2 and 4 give 3.
        // Tension 1 makes both 0, and continuity is what lets left and right differ.
        left = a * (1.0 - continuity) * (1.0 + bias) / 2.0 * sIn + a * (1.0 + continuity) * (1.0 - bias) / 2.0 * sOut;
        right = a * (1.0 + continuity) * (1.0 + bias) / 2.0 * sIn + a * (1.0 - continuity) * (1.0 - bias) / 2.0 * sOut;
    }
    double RightSlope(size_t k) const {
        if (IsTCB(k)) {
            double l, r;
            TcbSlopes(k, l, r);
            return r;
        }
        if (IsAuto(k)) return AutoSlope(k);
        return Data(k, 0);
    }
    double LeftSlope(size_t k) const {
        if (IsTCB(k)) {
            double l, r;
            TcbSlopes(k, l, r);
            return l;
        }
        if (IsAuto(k)) return AutoSlope(k);
        // A broken user key's left slope is stored in word 1 of the key before it, as word 0 is
        // its right slope. An unbroken key uses word 0 for both sides.
        if (IsBroken(k)) return k > 0 ? Data(k - 1, 1) : 0.0;
        return Data(k, 0);
    }

    int Interp(size_t k) const {
        int m = Flags(k) & kInterpolationMask;
        if (m & FbxAnimCurveDef::eInterpolationCubic) return FbxAnimCurveDef::eInterpolationCubic;
        if (m & FbxAnimCurveDef::eInterpolationConstant) return FbxAnimCurveDef::eInterpolationConstant;
        return FbxAnimCurveDef::eInterpolationLinear;
    }

    // Value (and slope per second) on segment k at `s` seconds after key k.
    void Segment(size_t k, double s, double& value, double& slope) const {
        // Needs a key after k and s between 0 and the segment's length; the evaluating methods
        // choose k so that both hold.
        size_t k1 = k + 1;
        double dt = Seconds(k, k1);
        double v0 = v[k], v1 = v[k1];
        switch (Interp(k)) {
            case FbxAnimCurveDef::eInterpolationConstant:
                value = (Flags(k) & kConstantNextBit) ? v1 : v0;
                slope = 0.0;
                return;
            case FbxAnimCurveDef::eInterpolationLinear:
                if (dt <= 0.0) {
                    value = v0;
                    slope = 0.0;
                    return;
                }
                value = v0 + (v1 - v0) * (s / dt);
                slope = (v1 - v0) / dt;
                return;
            default: break;
        }
        if (dt <= 0.0) {
            value = v0;
            slope = 0.0;
            return;
        }
        double sOut = RightSlope(k), sIn = LeftSlope(k1);
        double wOut = 1.0 / 3.0, wIn = 1.0 / 3.0;
        // Both weights of a segment sit in key k, including the one for the left side of key k1. A
        // side without its flag keeps one third.
        if (Flags(k) & FbxAnimCurveDef::eWeightedAll) {
            double r, l;
            UnpackWeights(static_cast<float>(Data(k, 2)), r, l);
            if (Flags(k) & FbxAnimCurveDef::eWeightedRight) wOut = ClampWeight(r);
            if (Flags(k) & FbxAnimCurveDef::eWeightedNextLeft) wIn = ClampWeight(l);
        }
        // Bezier in (time, value): control points at wOut and 1 - wIn of the segment.
        double x1 = wOut * dt, x2 = dt - wIn * dt;
        // Each inner point lies on its key's tangent line, so a weight changes how far the tangent
        // reaches but not its slope.
        double y0 = v0, y1 = v0 + sOut * wOut * dt, y2 = v1 - sIn * wIn * dt, y3 = v1;
        double u;
        // With thirds, time is linear in u and needs no solving. A packed 0.3333 is outside this
        // tolerance and goes through the solver.
        if (std::fabs(wOut - 1.0 / 3.0) < 1e-9 && std::fabs(wIn - 1.0 / 3.0) < 1e-9) {
            u = s / dt;
        } else {
            // Solve x(u) = s; x is increasing for weights inside (0, 1).
            double lo = 0.0, hi = 1.0;
            u = s / dt;
            // Newton's method kept inside a bracket: lo and hi close in on the root, and a step
            // that leaves them is replaced by the midpoint.
            for (int it = 0; it < 60; ++it) {
                double m = 1.0 - u;
                double x = 3 * m * m * u * x1 + 3 * m * u * u * x2 + u * u * u * dt;
                if (std::fabs(x - s) < 1e-12 * (dt + 1.0)) break;
                if (x < s)
                    lo = u;
                else
                    hi = u;
                double dx = 3 * m * m * x1 + 6 * m * u * (x2 - x1) + 3 * u * u * (dt - x2);
                // The -1 lies below lo, so a derivative that is not positive forces the midpoint.
                double next = dx > 0.0 ? u - (x - s) / dx : -1.0;
                u = (next > lo && next < hi) ? next : 0.5 * (lo + hi);
            }
        }
        double m = 1.0 - u;
        value = m * m * m * y0 + 3 * m * m * u * y1 + 3 * m * u * u * y2 + u * u * u * y3;
        double dy = 3 * m * m * (y1 - y0) + 6 * m * u * (y2 - y1) + 3 * u * u * (y3 - y2);
        double dx = 3 * m * m * x1 + 6 * m * u * (x2 - x1) + 3 * u * u * (dt - x2);
        // The slope per second is the ratio of the two derivatives by u. From 0 to 10 in one
        // second with flat tangents, the middle gives value 5 and slope 15 / 1.
        slope = dx > 0.0 ? dy / dx : (u < 0.5 ? sOut : sIn);
    }
};

}  // namespace

float FbxAnimCurve::Evaluate(FbxTime time, int* lastIndex) const {
    size_t n = Times().size();
    // No keys give NaN and leave lastIndex unwritten. Outside the keys the first or last value is
    // held.
    if (n == 0) return std::numeric_limits<float>::quiet_NaN();
    FbxLongLong t = time.Get();
    if (t <= Times().front()) {
        if (lastIndex) *lastIndex = 0;
        return mValues.front();
    }
    if (t >= Times().back()) {
        if (lastIndex) *lastIndex = static_cast<int>(n - 1);
        return mValues.back();
    }
    // The last key at or before t: with times 0, 10, 20, both 10 and 15 give k = 1. The tests
    // above guarantee a key on either side.
    size_t k = static_cast<size_t>(std::upper_bound(Times().begin(), Times().end(), t) - Times().begin()) - 1;
    if (lastIndex) *lastIndex = static_cast<int>(k);
    // On a key its own value counts, so a constant segment that takes the next value jumps just
    // after the key.
    if (Times()[k] == t) return mValues[k];
    CurveView c{Times(), mValues, *this};
    double value, slope;
    c.Segment(k, TickSpan(Times()[k], t), value, slope);
    return static_cast<float>(value);
}

float FbxAnimCurve::EvaluateLeftDerivative(FbxTime time, int* lastIndex) const {
    size_t n = Times().size();
    FbxLongLong t = time.Get();
    if (n < 2 || t <= Times().front() || t > Times().back()) return 0.0f;
    // Segment k with t_k < t <= t_k+1.
    size_t k = static_cast<size_t>(std::lower_bound(Times().begin(), Times().end(), t) - Times().begin()) - 1;
    // At a key this is the segment that ends there: times 0, 10, 20 and t = 10 give k = 0, where
    // the right derivative takes k = 1. The early return leaves lastIndex unwritten.
    if (lastIndex) *lastIndex = static_cast<int>(k);
    CurveView c{Times(), mValues, *this};
    double value, slope;
    c.Segment(k, TickSpan(Times()[k], t), value, slope);
    return static_cast<float>(slope);
}

float FbxAnimCurve::EvaluateRightDerivative(FbxTime time, int* lastIndex) const {
    size_t n = Times().size();
    FbxLongLong t = time.Get();
    // The slope is 0 from the last key on, as Evaluate holds the value there.
    if (n < 2 || t < Times().front() || t >= Times().back()) return 0.0f;
    // Segment k with t_k <= t < t_k+1.
    size_t k = static_cast<size_t>(std::upper_bound(Times().begin(), Times().end(), t) - Times().begin()) - 1;
    if (lastIndex) *lastIndex = static_cast<int>(k);
    CurveView c{Times(), mValues, *this};
    double value, slope;
    c.Segment(k, TickSpan(Times()[k], t), value, slope);
    return static_cast<float>(slope);
}

}  // namespace fbxsdk

// Keyframe curve of one animated channel.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// AnimCurve::interpolation codes.
enum CurveInterpolation : int32_t { Step = 0, Linear = 1, Cubic = 2 };

// Instantiated for Vector3, Vector4 and std::vector<float> (weights, one float
// per morph target). values holds one T per key; a Cubic curve also holds one
// in- and one out-tangent per key, other curves none.
template <typename T>
class AnimCurve {
public:
    AnimCurve() = default;
    AnimCurve(const AnimCurve&) = default;
    AnimCurve(AnimCurve&& o) noexcept { *this = std::move(o); }
    AnimCurve& operator=(const AnimCurve&) = default;
    // Member by member; the source's four lists are left empty.
    AnimCurve& operator=(AnimCurve&& o) noexcept {
        if (this != &o) {
            defaultValue = std::move(o.defaultValue);
            interpolation = o.interpolation;
            times = std::move(o.times);
            inTangents = std::move(o.inTangents);
            values = std::move(o.values);
            outTangents = std::move(o.outTangents);
            o.times.clear();
            o.inTangents.clear();
            o.values.clear();
            o.outTangents.clear();
        }
        return *this;
    }

    // Curve reduction, defined with the reduction helpers (AnimHelpers) and
    // instantiated there: compress for Vector3 and std::vector<float>,
    // optimize for Vector3 and Vector4.
    void compress(float epsilon);
    void optimize(float tolerance);

    T defaultValue{};
    int32_t interpolation = Linear;  // CurveInterpolation
    std::vector<float> times;        // seconds, ascending
    std::vector<T> inTangents;
    std::vector<T> values;
    std::vector<T> outTangents;
};

// A curve held by reference, for curves that several node animations hold
// alike (one weight curve drives every target node of a morph group, in
// every take read over the same window). Copies of the holder share the
// curve; Edit() first gives this holder a copy of its own when the curve is
// shared. A holder that was never given a curve reads as an empty one.
template <typename T>
class SharedCurve {
public:
    SharedCurve() = default;
    SharedCurve(AnimCurve<T> curve) : curve_(std::make_shared<AnimCurve<T>>(std::move(curve))) {}

    const AnimCurve<T>& operator*() const { return curve_ ? *curve_ : Empty(); }
    const AnimCurve<T>* operator->() const { return &**this; }

    AnimCurve<T>& Edit() {
        if (!curve_) {
            curve_ = std::make_shared<AnimCurve<T>>();
        } else if (curve_.use_count() > 1) {
            curve_ = std::make_shared<AnimCurve<T>>(*curve_);
        }
        return *curve_;
    }

    // Whether both hold the same curve (not merely equal ones).
    bool SharesWith(const SharedCurve& other) const { return curve_ && curve_ == other.curve_; }

private:
    static const AnimCurve<T>& Empty() {
        static const AnimCurve<T> empty;
        return empty;
    }

    std::shared_ptr<AnimCurve<T>> curve_;
};

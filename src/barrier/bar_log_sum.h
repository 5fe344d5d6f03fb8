// Sum of the logarithms of many positive numbers, as the logarithm of their
// product: one logarithm in place of one per term, with the product's
// binary exponent carried apart so that it neither overflows nor
// underflows. Its rounding error is below that of the summed logarithms.
#pragma once

#include <cmath>
#include <cstdint>

namespace quarix {

class LogSum {
public:
    // s > 0. The rare rescaling is out of line, so that add, called once per
    // slack, is inlined into the loops; it returns the exponent it takes
    // off, so that the object's address is never taken.
    void add(double s) {
        if (!inRange(s)) s = rescaled(s, &exponent_);
        product_ *= s;
        if (!inRange(product_)) product_ = rescaled(product_, &exponent_);
    }
    double value() const { return std::log(product_) + static_cast<double>(exponent_) * kLn2; }
    // The common case of add, a factor inside the window whose product stays
    // inside it, with no call on its path: false, with nothing changed, in
    // any other case, which add then takes (forming the same product). A
    // loop that leaves for add only where this fails has no call on its
    // common path, so its values can stay in registers.
    bool addWithinWindow(double s) {
        if (!inRange(s)) return false;
        const double p = product_ * s;
        if (!inRange(p)) return false;
        product_ = p;
        return true;
    }

    // Whether kSmall <= v <= kLarge, so also v > 0; false for NaN.
    static bool inRange(double v) { return v >= kSmall && v <= kLarge; }

private:
    struct Split {
        double mantissa;
        int exponent;
    };
    // v outside the window, or NaN (which passes through untouched): the
    // mantissa of v with its binary exponent apart.
    [[gnu::noinline]] static Split split(double v) {
        if (!(v < kSmall || v > kLarge)) return {v, 0};
        int e = 0;
        const double m = std::frexp(v, &e);
        return {m, e};
    }
    static double rescaled(double v, int64_t* exponent) {
        const Split r = split(v);
        *exponent += r.exponent;
        return r.mantissa;
    }

    // Both factors within 2^-400..2^400 keep every product far from the
    // limits of the type.
    static constexpr double kSmall = 0x1p-400;
    static constexpr double kLarge = 0x1p400;
    static constexpr double kLn2 = 0.69314718055994530942;
    double product_ = 1.0;
    int64_t exponent_ = 0;
};

}  // namespace quarix

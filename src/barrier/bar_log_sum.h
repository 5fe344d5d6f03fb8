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
    // s > 0. The rare rescaling is out of line, so that add, called once
    // per slack, is inlined into the loops.
    void add(double s) {
        if (s < kSmall || s > kLarge) s = split(s);
        product_ *= s;
        if (product_ < kSmall || product_ > kLarge) product_ = split(product_);
    }
    double value() const { return std::log(product_) + static_cast<double>(exponent_) * kLn2; }

private:
    // The mantissa of v, its binary exponent added to exponent_.
    [[gnu::noinline]] double split(double v) {
        int e = 0;
        const double m = std::frexp(v, &e);
        exponent_ += e;
        return m;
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

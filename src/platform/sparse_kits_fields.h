// The kits' control and information records and the lengths of their
// control arrays: what the solver context holds of a sparse kit. The calls
// that use them are in sparse_kits.h.
#pragma once

#include <cstdint>

namespace quarix {

// ---- HSL MA27 / MA57 ------------------------------------------------------
constexpr int kKitIcntlLen = 30;   // integer controls of MA27/MA57
constexpr int kKitCntlLen = 5;     // real controls of MA27/MA57
constexpr int kKitInfoLen = 40;    // information words of MA27/MA57
constexpr int kKitRinfoLen = 20;   // real information of MA57
constexpr int kKitHandleWords = 2; // words of keep/ifact holding the engine reference

// ---- PARDISO ----------------------------------------------------------------
constexpr int kPardisoHandleLen = 64;
constexpr int kPardisoIparmLen = 64;

// ---- HSL MA97 (C interface) ---------------------------------------------
struct ma97_control_d {
    int32_t f_arrays;     // 1: ptr, row and order are 1-based
    int32_t action;       // 1: go on when the matrix is singular (0: flag -5 instead)
    int32_t ordering;     // 0 given in order, 1 minimum degree, 3 nested dissection, 5 automatic
    int32_t print_level;  // no effect: nothing is printed
    int32_t scaling;      // 0 none (or the scale array given), else the engine's scaling
    int32_t solve_blas3;  // no effect
    double small;         // absolute zero-pivot threshold
    double u;             // threshold pivoting (0: no pivoting)
};
struct ma97_info_d {
    int32_t flag;             // 0 ok; 1 entries out of range ignored; 6 singular (rank < n);
                              // negative: see the kMa97 codes
    int32_t matrix_outrange;
    int32_t matrix_rank;
    int32_t maxfront;
    int32_t num_delay;
    int32_t num_neg;
    int32_t num_zero;         // zero (null) pivots
    int64_t num_factor;
    int64_t num_flops;
    int32_t stat;
};

// ---- HSL MC68 ordering (C interface) ------------------------------------
struct mc68_control {
    int32_t f_array_in;   // 1: ptr and row are 1-based
    int32_t f_array_out;  // 1: perm is 1-based
    int32_t print_level;  // no effect
};
struct mc68_info {
    int32_t flag;         // 0 ok; 1 entries out of range ignored; negative: kMc68 codes
    int32_t n_out_range;
    int32_t stat;
};

// ---- HSL MA86 (C interface) ---------------------------------------------
struct ma86_control_d {
    int32_t f_arrays;           // 1: ptr, row and order are 1-based
    int32_t diagnostics_level;  // no effect: nothing is printed
    int32_t action;             // 1: go on when singular (0: flag -6 instead)
    double small;               // absolute zero-pivot threshold
    double u;                   // threshold pivoting (0: no pivoting)
};
struct ma86_info_d {
    int32_t flag;         // 0 ok; 1 entries out of range ignored; 2 singular (rank < n);
                          // negative: see the kMa86 codes
    int32_t matrix_rank;
    int32_t maxfront;
    int32_t num_delay;
    int32_t num_neg;
    int32_t num_zero;
    int64_t num_factor;
    int64_t num_flops;
    int32_t stat;
};

}  // namespace quarix

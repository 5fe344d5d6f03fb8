// Within the evaluation layer: the auxiliary model of the start-point
// strategies for non-convex quadratic models, shared by its building steps.
#pragma once

#include <cstdint>

struct QX_context;
struct QX_quadStruct;

namespace quarix {

// What the building steps read of the original model and where the next
// new variable and constraint of the auxiliary (child) model go.
struct AuxModelBuild {
    QX_context* ctx;              // the original model
    QX_context* child;            // the auxiliary model
    const QX_quadStruct* quad;    // original quadratic terms, in owner order
    int32_t n;
    int32_t m;
    int maximise;
    double bndrange;
    double maxAbs;
    double radius2;               // >= bndrange: not finite
    int32_t nextVar;              // next new variable of the child
    int32_t nextCon;              // next new constraint of the child

    bool finite(double b) const { return -bndrange < b && b < bndrange; }
};

constexpr int64_t kCvxquadTermLimit = 5000;

// The cone relaxation of the terms [first, last) of the quadratic
// structure: the convex part of the form goes into the target (target -1 the
// objective, else constraint target) and every negative-curvature direction
// gets a cone variable. sgn is -1 when the form is taken negated. 1 when
// done, 0 when the eigensolver failed (nothing added).
int cvxquadRelax(AuxModelBuild& b, int target, int sgn, int64_t first, int64_t last);

}  // namespace quarix

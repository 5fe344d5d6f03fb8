// The cvxquad relaxation of one quadratic form q(x) = x'Qx (taken with sign
// sgn): Q = P + N by its eigenvalues; P, the positive-curvature part, stays
// as quadratic terms, and each negative direction lambda (v'x)^2 becomes
// lambda t with a cone row that states (v'x)^2 <= t.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "api/model.h"
#include "context/context.h"
#include "eval/analysis_work.h"
#include "eval/nonconvex_start.h"
#include "quarix.h"

// LAPACK's eigensolver for symmetric matrices. It reads one triangle of the column-major a,
// overwrites a with orthonormal eigenvectors and returns the eigenvalues in ascending order in w.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace quarix {

int cvxquadRelax(AuxModelBuild& b, int target, int sgn, int64_t first, int64_t last) {
    QX_context* ctx = b.ctx;
    const QX_quadStruct* q = b.quad;
    // The distinct variables of the form, in increasing order.
    std::vector<int> vars;
    vars.reserve(static_cast<size_t>(2 * (last - first)));
    for (int64_t t = first; t < last; ++t) {
        vars.push_back(q->indexVars1[t]);
        vars.push_back(q->indexVars2[t]);
    }
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    const int e = static_cast<int>(vars.size());
    auto local = [&](int var) {
        return static_cast<int>(std::lower_bound(vars.begin(), vars.end(), var) - vars.begin());
    };

    // Upper triangle, column-major: x'Qx equals sgn times the form.
    WorkArray<double> Q(ctx, static_cast<int64_t>(e) * e);
    for (int64_t t = first; t < last; ++t) {
        int a = local(q->indexVars1[t]);
        int c = local(q->indexVars2[t]);
        if (a > c) std::swap(a, c);
        // Squares are stored with twice their coefficient, so the half suits both cases: a stored
        // 6 for x0*x0 is 3 x0^2 and gives Q00 = 3, while a stored 4 for x0*x1 gives Q01 = 2, which
        // x'Qx counts twice. Repeated pairs add up.
        Q[a + static_cast<int64_t>(c) * e] += q->coefs[t] * sgn * 0.5;
    }
    WorkArray<double> w(ctx, e);
    int info = 0;
    int lwork = -1;
    double query = 0.0;
    const char jobz = 'V', uplo = 'U';
    // lwork = -1 only asks for the best workspace size, returned in query; Q is still intact for
    // the second call.
    dsyev_(&jobz, &uplo, &e, Q.get(), &e, w.get(), &query, &lwork, &info);
    if (info != 0) return 0;
    lwork = std::max(1, static_cast<int>(query));
    WorkArray<double> work(ctx, lwork);
    dsyev_(&jobz, &uplo, &e, Q.get(), &e, w.get(), work.get(), &lwork, &info);
    // Nothing has reached the child yet, so the caller can still replace the terms in another way.
    if (info != 0) return 0;
    auto vec = [&](int k, int a) { return Q[a + static_cast<int64_t>(k) * e]; };

    // The positive part, all e*e terms, with the form's sign restored.
    QX_context* child = b.child;
    // P is the sum of w[k] v_k v_k' over w[k] > 0. Both (a, c) and (c, a) are added, so a cross
    // term gets its full 2 P_ac.
    for (int a = 0; a < e; ++a) {
        for (int c = 0; c < e; ++c) {
            double p = 0.0;
            for (int k = 0; k < e; ++k)
                if (w[k] > 0.0) p += w[k] * vec(k, a) * vec(k, c);
            p *= sgn;
            if (target < 0)
                QX_add_obj_quadratic_term(child, vars[a], vars[c], p);
            else
                QX_add_con_quadratic_term(child, target, vars[a], vars[c], p);
        }
    }

    int numNeg = 0;
    for (int k = 0; k < e; ++k)
        if (w[k] < 0.0) ++numNeg;
    if (numNeg == 0) return 1;
    const bool radiusFinite = b.radius2 < b.bndrange;
    const int firstT = b.nextVar;
    const int firstRow = b.nextCon;
    QX_add_vars(child, numNeg, nullptr);
    QX_add_cons(child, numNeg, nullptr);
    b.nextVar += numNeg;
    b.nextCon += numNeg;
    const double objScale = b.maximise ? -b.maxAbs : b.maxAbs;
    std::vector<int> coords(static_cast<size_t>(e) + 1, 1);
    std::vector<int> coordVars(static_cast<size_t>(e) + 1);
    std::vector<double> coordCoefs(static_cast<size_t>(e) + 1);
    int slot = 0;
    for (int k = 0; k < e; ++k) {
        if (w[k] >= 0.0) continue;
        const int t = firstT + slot;
        const int row = firstRow + slot;
        ++slot;
        const double lin = w[k] * sgn;
        if (target < 0)
            QX_add_obj_linear_term(child, t, lin);
        else
            QX_add_con_linear_term(child, target, t, lin);
        // A large t eases the target, as its coefficient pulls in the favourable direction.
        // Without a finite radius no bound stops it, so a cost of maxAbs per unit of t is added,
        // with a minus sign when maximising.
        if (!radiusFinite) QX_add_obj_linear_term(child, t, objScale);
        QX_set_var_lobnd(child, t, 0.0);
        // The eigenvector has unit length, so (v'x)^2 <= |x|^2 <= radius2 and this bound cuts off
        // no point within the variable bounds.
        if (radiusFinite) QX_set_var_upbnd(child, t, b.radius2);
        // || (1 - t, 2 v'x) || - t <= 1.
        coords[0] = 0;
        coordVars[0] = t;
        coordCoefs[0] = -1.0;
        for (int a = 0; a < e; ++a) {
            coords[a + 1] = 1;
            coordVars[a + 1] = vars[a];
            coordCoefs[a + 1] = 2.0 * vec(k, a);
        }
        const double constants[2] = {1.0, 0.0};
        QX_add_con_linear_term(child, row, t, -1.0);
        QX_add_con_L2norm(child, row, 2, e + 1, coords.data(), coordVars.data(), coordCoefs.data(), constants);
        QX_set_con_upbnd(child, row, 1.0);
    }
    return 1;
}

}  // namespace quarix

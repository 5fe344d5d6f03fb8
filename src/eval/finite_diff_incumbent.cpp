// The incumbent test of the finite differences of a mixed-integer solve in
// which integer variables may only take integer values: every point the
// differences evaluate with an integer variable moved is a candidate
// solution, kept when it is feasible and strictly better than the best so
// far. The comparison and the update run inside fdIncumbentCritical.
#include "context/context.h"
#include "eval/eval_internal.h"
#include "eval/finite_diff_work.h"

namespace quarix {
namespace fd {

namespace {

bool better(int goal, double candidate, double best) {
    if (goal == 0) return candidate < best;
    if (goal == 1) return candidate > best;
    return false;
}

}  // namespace

void incumbentTest(Shared& s, double* scratch, const double* point, double f, const double* values) {
    QX_context* ctx = s.ctx;
    const FdIncumbent* inc = s.incumbent;
    const QxProblemData& p = ctx->prob;
    const int32_t m = p.numCons;
    const int32_t n = p.numVars;
    evalframe::copy(values, scratch, m);
    double obj = f;
    addStructuredValues(ctx, point, &obj, scratch);
#pragma omp critical(fdIncumbentCritical)
    {
        double conViol = 0.0;
        double varViol = 0.0;
        const double viol =
            maxInfeasibility(ctx, m, n, scratch, p.cLoBnds, p.cUpBnds, point, p.xLoBnds, p.xUpBnds, &conViol, &varViol);
        if (viol <= ctx->opt.feastol && better(p.objGoal, obj, *inc->bestObj)) {
            *inc->bestObj = obj;
            evalframe::copy(point, inc->bestX, n);
            if (inc->bestC != nullptr) evalframe::copy(scratch, inc->bestC, m);
            saveIterate(ctx, point, nullptr, scratch, nullptr, nullptr, viol, 0.0, obj);
        }
    }
}

}  // namespace fd
}  // namespace quarix

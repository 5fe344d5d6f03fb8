// qxmCallSolver: solves, hands the results to NORV, prints the timing report
// and frees the solver context.
#include <cstdlib>

#include "qxm_host.h"
#include "qxm_messages.h"
#include "qxmlink.h"

namespace qxm {
namespace {

// NORV's head-and-tail item of the solve's resource use.
constexpr int kHeadTailResourceUsed = 4;
// The report never divides by less.
constexpr double kMinReportTotal = 1e-6;

// Each array gets n zeroed entries, one per model variable. When a calloc fails, the arrays
// already obtained stay in the link record, and qxmReleaseSolve frees them. With n below 1 nothing
// is allocated and the pointers keep their values.
bool allocateScratch(qxmLinkRecord* link) {
    const int n = norv::mdxN(link->mdx);
    if (n < 1) return true;
    const size_t count = static_cast<size_t>(n);
    link->indexScratch = static_cast<int*>(std::calloc(count, sizeof(int)));
    link->flagScratch = static_cast<int*>(std::calloc(count, sizeof(int)));
    link->gradScratch = static_cast<double*>(std::calloc(count, sizeof(double)));
    return link->indexScratch != nullptr && link->flagScratch != nullptr &&
           link->gradScratch != nullptr;
}

}  // namespace

// Evaluations run inside the solve, so their times are already part of solveTime and must not be
// added to the total again. With setup 1 s, solve 9 s and evaluations of 4 s, the total is 10 s
// and the last line shows 9 - 4 = 5 s, or 50%.
void qxmTimingReport(const qxmLinkRecord* link) {
    double total = link->solveTime + link->setupTime;
    if (total <= kMinReportTotal) total = kMinReportTotal;
    const double evalTimes =
        link->funcEvalTime + link->gradEvalTime + link->hessEvalTime + link->hessVecTime;
    const struct {
        const char* label;
        double seconds;
    } lines[] = {
        {"   input, setup         %10.3f =%5.1f%%", link->setupTime},
        {"   function evaluations %10.3f =%5.1f%%", link->funcEvalTime},
        {"   gradient evaluations %10.3f =%5.1f%%", link->gradEvalTime},
        {"   Hessian evaluations  %10.3f =%5.1f%%", link->hessEvalTime},
        {"   Hessian-vector prods %10.3f =%5.1f%%", link->hessVecTime},
        {"   other QUARIX library %10.3f =%5.1f%%", link->solveTime - evalTimes},
    };
    println(link->hvx, "solver time total       %10.3f seconds", total);
    for (const auto& line : lines) {
        println(link->hvx, line.label, line.seconds, 100.0 * line.seconds / total);
    }
    println(link->hvx, "%s", "");
}

}  // namespace qxm

using namespace qxm;

// Returns 1 for a null handle, otherwise the result of qxmExportEnd, which also reports the
// pending error.
extern "C" QXM_EXPORT int qxmCallSolver(void* handle) {
    if (handle == nullptr) return 1;
    auto* link = static_cast<qxmLinkRecord*>(handle);
    if (link->qc == nullptr || link->hvx == nullptr) {
        raiseError(link->err, ERR_SOLVER, "%s", "solve called without a ready solver model");
        return qxmExportEnd(link);
    }
    // The clock starts before the scratch allocation, so solveTime covers that as well as the
    // solve.
    const double start = norv::hvxTimeDiffStart(link->hvx);
    if (!allocateScratch(link)) {
        raiseError(link->err, ERR_MEMORY, "%s", "Out of memory!");
    } else {
        const int rc = qxmTestSeams != nullptr && qxmTestSeams->solve != nullptr
                           ? qxmTestSeams->solve(link)
                           : qxmSolve(link);
        // After a failed solve solveTime keeps its earlier value, and NORV gets no resource figure
        // and no report.
        if (rc == 0) {
            link->solveTime = norv::hvxTimeDiffStart(link->hvx) - start;
            norv::mdxSetHeadnTail(link->mdx, kHeadTailResourceUsed, link->solveTime);
            if (norv::setxGetIntStr(link->opt, "output_time")) qxmTimingReport(link);
        }
    }
    // Reached after success, a failed solve and a failed allocation alike. It sets qc to null, so
    // another call on this handle ends in the check above until a new context has been made.
    qxmReleaseSolve(link);
    return qxmExportEnd(link);
}

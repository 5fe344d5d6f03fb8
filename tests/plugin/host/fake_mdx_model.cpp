// The stand-in's model-object entries behind the model transfer, the
// evaluations and the result transfer (part of libomnixdclib64.so).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "standin.h"

using namespace standin;

namespace {

// The handle is cast without a check, so it must point to a live ModelObject. The entries below
// hold no model state of their own: what one call stores, a later call on the same handle reads
// back.
ModelObject* model(void* h) { return static_cast<ModelObject*>(h); }

// Each entry that can be made to fail passes its own exported name, so the strings in the model's
// failing set must match that name exactly. The Ex variants have names of their own and fail
// separately from the plain ones.
bool fails(void* h, const char* entry) { return model(h)->failing.count(entry) != 0; }

int m(void* h) { return static_cast<int>(model(h)->rows.size()); }

// Row indices start at 0 here, whatever mdxIndexBaseSet has stored. An index outside the rows
// throws std::out_of_range; a negative one does too, because the cast turns it into a huge size_t.
const Row& rowAt(void* h, int i) { return model(h)->rows.at(static_cast<size_t>(i)); }

// Returns a mutable reference, unlike rowAt, because mdxSetSolutionVarRec writes through it.
// Bounds are checked in the same way.
Variable& varAt(void* h, int j) { return model(h)->vars.at(static_cast<size_t>(j)); }

// Copies one double field of every variable or row.
template <class T, class F>
int copyAll(void* h, const std::vector<T>& items, double* out, const char* entry, F field) {
    // The failure test comes before the first write, so a failing call leaves the caller's array
    // as it was. Otherwise out needs room for one double per item.
    if (fails(h, entry)) return 1;
    for (size_t k = 0; k < items.size(); ++k) out[k] = field(items[k]);
    return 0;
}

// The sparse form of a row: all flags (plain 0 linear / 1 otherwise, or the
// extended 0 linear, 1 quadratic, 2 nonlinear). Once UseQ is set the Q
// matrix carries a quadratic entry's second-order part, so its value is a
// plain linear coefficient and the plain flag says so.
int sparse(const ModelObject* mo, const Row& row, int* idx, double* val, int* flag, int* nz, int* nlnz,
           bool extended) {
    // A setting that was never made counts as off, the same as a stored zero. find is used because
    // operator[] would insert the key, which a const model does not allow.
    const auto useQ = mo->setup.find("UseQ");
    const bool quadraticAsLinear = useQ != mo->setup.end() && useQ->second != 0.0;
    int k = 0, nonlinear = 0;
    for (const Entry& e : row.entries) {
        // idx, val and flag may each be null when the caller does not want that array; the two
        // counts are written in any case.
        if (idx != nullptr) idx[k] = e.col;
        if (val != nullptr) val[k] = e.value;
        // For entries of kinds 0, 1 and 2 the plain flags are 0, 1, 1 while UseQ is off and 0, 0,
        // 1 once it is on. The extended flags are 0, 1, 2 either way.
        const bool plainLinear = e.kind == 0 || (e.kind == 1 && quadraticAsLinear);
        if (flag != nullptr) flag[k] = extended ? e.kind : (plainLinear ? 0 : 1);
        // Only kind 2 is counted, so a quadratic entry flagged 1 in the plain form still adds
        // nothing to nlnz.
        if (e.kind == 2) ++nonlinear;
        ++k;
    }
    *nz = k;
    *nlnz = nonlinear;
    return 0;
}

// Counts entries of kind 2 by adding the comparison's 0 or 1. Quadratic entries are left out,
// which agrees with the nlnz that sparse reports.
int nonlinearCount(const Row& row) {
    int count = 0;
    for (const Entry& e : row.entries) count += e.kind == 2;
    return count;
}

// Counts evaluation calls that overlap.
std::mutex evaluationMutex;
// Scope guard that an evaluation entry creates as its first statement, so calls that go on to fail
// are counted as well. The mutex is held only while the counters change, not during the evaluation
// itself; otherwise the guard would serialise the calls and no overlap could be seen.
class InEvaluation {
public:
    explicit InEvaluation(void* h) : m_(model(h)) {
        std::lock_guard<std::mutex> lock(evaluationMutex);
        ++m_->evaluations;
        // Keeps the highest number of evaluations in progress at once. Two calls that overlap take
        // inEvaluation from 0 to 2 and leave the maximum at 2, even after both have ended.
        if (++m_->inEvaluation > m_->maxInEvaluation) m_->maxInEvaluation = m_->inEvaluation;
    }
    ~InEvaluation() {
        std::lock_guard<std::mutex> lock(evaluationMutex);
        --m_->inEvaluation;
    }
    // A copy would run the destructor a second time and lower inEvaluation twice for one call.
    InEvaluation(const InEvaluation&) = delete;
    InEvaluation& operator=(const InEvaluation&) = delete;

private:
    // Not owned; the model has to outlive the guard.
    ModelObject* m_;
};

// A host function's result as NORV reports it: nonzero when NORV failed.
int evalResult(int rc, int* numErr) {
    *numErr = rc > 0 ? rc : 0;
    // A positive rc is an error count, not a failure: rc = 2 gives numErr 2 and returns 0, while
    // rc = -1 gives numErr 0 and returns 1.
    return rc < 0 ? 1 : 0;
}

// The full value of a row at x: linear, quadratic and nonlinear parts.
double rowValue(const Row& row, const std::vector<double>& x) {
    double v = 0.0;
    for (const Entry& e : row.entries) {
        // Kind 2 entries are skipped because their contribution comes from the nonlinear callback
        // below. Kind 1 entries do count here, with their value as the linear coefficient.
        if (e.kind != 2) v += e.value * x[static_cast<size_t>(e.col)];
    }
    for (const QEntry& q : row.q) {
        const double xr = x[static_cast<size_t>(q.row)], xc = x[static_cast<size_t>(q.col)];
        // A diagonal element carries the factor one half, an off-diagonal one stands for both
        // symmetric halves and is taken whole. With x = (3, 5), an element (0, 0, 4) adds 0.5 * 4
        // * 9 = 18 and an element (0, 1, 2) adds 2 * 3 * 5 = 30.
        v += q.row == q.col ? 0.5 * q.value * xr * xr : q.value * xr * xc;
    }
    // The callback is used only for a row of order 3 that has one. Its return code is not looked
    // at, and f starts at zero so that a callback that writes nothing adds nothing.
    if (row.order == 3 && row.nl.value) {
        double f = 0.0;
        row.nl.value(x.data(), &f);
        v += f;
    }
    return v;
}

}  // namespace

extern "C" {

// ---- set-up --------------------------------------------------------------------
STANDIN_API void mdxObjStyleSet(void* h, int v) { model(h)->setup["ObjStyle"] = v; }
// The setters store their value under a fixed key, and a repeated call overwrites the earlier one.
// Of these keys, the code here reads back only UseQ, in sparse.
STANDIN_API int mdxObjReformSet(void* h, int v) {
    model(h)->setup["ObjReform"] = v;
    return 0;
}
STANDIN_API void mdxIndexBaseSet(void* h, int v) { model(h)->setup["IndexBase"] = v; }
STANDIN_API void mdxPinfSet(void* h, double v) { model(h)->setup["Pinf"] = v; }
STANDIN_API void mdxMinfSet(void* h, double v) { model(h)->setup["Minf"] = v; }
STANDIN_API void mdxQExtractAlgSet(void* h, int v) { model(h)->setup["QExtractAlg"] = v; }
STANDIN_API void mdxUseQSet(void* h, int v) { model(h)->setup["UseQ"] = v; }
STANDIN_API void mdxHessInclQRowsSet(void* h, int v) { model(h)->setup["HessInclQRows"] = v; }
STANDIN_API void mdxSetNRowPerm(void* h) { model(h)->setup["NRowPerm"] = 1; }
STANDIN_API void CmdxGetQMakerStats(void*, char* name, double* seconds, int64_t* threePass,
                                    int64_t* doubleForward) {
    // The statistics are constants that do not depend on the handle, so a caller can compare them
    // exactly.
    copyString(name, "stand-in");
    *seconds = 0.25;
    *threePass = 3;
    *doubleForward = 4;
}
STANDIN_API int mdxHessLoad(void* h, double, int* hessVec, int* hess) {
    if (fails(h, "mdxHessLoad")) return 1;
    // Both flags are in and out: the caller passes what it asks for, and a form the model does not
    // offer is cleared. An offered form keeps the caller's value, so a request of 0 stays 0.
    if (!model(h)->offerHessVec) *hessVec = 0;
    if (!model(h)->offerHess) *hess = 0;
    return 0;
}

// ---- counts --------------------------------------------------------------------
STANDIN_API int mdxM(void* h) { return m(h); }
// Covers the objective and the rows, so the result is the sum of mdxObjNLNZEx and mdxGNLNZ64.
STANDIN_API int mdxNLN(void* h) {
    int count = nonlinearCount(model(h)->objective);
    for (const Row& row : model(h)->rows) count += nonlinearCount(row);
    return count;
}
STANDIN_API int mdxNDisc(void* h) {
    int count = 0;
    // Only variable types 1 and 2 count as discrete here; any other type code adds nothing.
    for (const Variable& v : model(h)->vars) count += v.type == 1 || v.type == 2;
    return count;
}
STANDIN_API int mdxSense(void* h) { return model(h)->sense; }
STANDIN_API int mdxModelSeqNr(void* h) { return model(h)->seqNr; }
STANDIN_API double mdxObjConst(void* h) { return model(h)->objConst; }
STANDIN_API int mdxGetObjOrder(void* h) { return model(h)->objective.order; }
STANDIN_API int mdxObjNLNZEx(void* h) { return nonlinearCount(model(h)->objective); }
STANDIN_API int64_t mdxGNLNZ64(void* h) {
    int64_t count = 0;
    for (const Row& row : model(h)->rows) count += nonlinearCount(row);
    return count;
}
STANDIN_API int64_t mdxObjQMatNZ64(void* h) {
    return static_cast<int64_t>(model(h)->objective.q.size());
}
// The largest Q element count of a single row, not the total. The objective is left out, as
// mdxObjQMatNZ64 reports it, and a model without rows gives 0.
STANDIN_API int64_t mdxMaxQNZ64(void* h) {
    size_t most = 0;
    for (const Row& row : model(h)->rows) most = std::max(most, row.q.size());
    return static_cast<int64_t>(most);
}
// The number of elements mdxHessLagStruct writes to its row array, so a caller can size its
// buffers from it.
STANDIN_API int64_t mdxHessLagNz64(void* h) {
    return static_cast<int64_t>(model(h)->hessian.rows.size());
}

// ---- whole-model arrays --------------------------------------------------------
STANDIN_API int mdxGetVarLower(void* h, double* out) {
    return copyAll(h, model(h)->vars, out, "mdxGetVarLower", [](const Variable& v) { return v.lo; });
}
STANDIN_API int mdxGetVarUpper(void* h, double* out) {
    return copyAll(h, model(h)->vars, out, "mdxGetVarUpper", [](const Variable& v) { return v.up; });
}
STANDIN_API int mdxGetVarL(void* h, double* out) {
    return copyAll(h, model(h)->vars, out, "mdxGetVarL", [](const Variable& v) { return v.level; });
}
STANDIN_API int mdxGetVarM(void* h, double* out) {
    return copyAll(h, model(h)->vars, out, "mdxGetVarM",
                   [](const Variable& v) { return v.marginal; });
}
STANDIN_API int mdxGetEquL(void* h, double* out) {
    return copyAll(h, model(h)->rows, out, "mdxGetEquL", [](const Row& r) { return r.level; });
}
STANDIN_API int mdxGetEquM(void* h, double* out) {
    return copyAll(h, model(h)->rows, out, "mdxGetEquM", [](const Row& r) { return r.marginal; });
}
STANDIN_API int mdxGetEquMatch(void* h, int* out) {
    if (fails(h, "mdxGetEquMatch")) return 1;
    for (int i = 0; i < m(h); ++i) out[i] = rowAt(h, i).match;
    return 0;
}

// ---- one variable or row -------------------------------------------------------
STANDIN_API double mdxGetVarLOne(void* h, int j) { return varAt(h, j).level; }
STANDIN_API double mdxGetVarMOne(void* h, int j) { return varAt(h, j).marginal; }
STANDIN_API double mdxGetVarLowerOne(void* h, int j) { return varAt(h, j).lo; }
STANDIN_API double mdxGetVarUpperOne(void* h, int j) { return varAt(h, j).up; }
STANDIN_API int mdxGetVarTypeOne(void* h, int j) { return varAt(h, j).type; }
STANDIN_API char* CmdxGetVarTypeTxt(void* h, int j, char* buf) {
    const auto& texts = model(h)->varTypeText;
    const size_t type = static_cast<size_t>(varAt(h, j).type);
    // A type beyond the table gets the fallback text. A negative type does too, since the cast to
    // size_t makes it larger than any table size.
    return copyString(buf, type < texts.size() ? texts[type] : " unknown ");
}
STANDIN_API int mdxGetColStat(void* h, int j, int* nz, int* qnz, int* nlnz, int* objInd) {
    if (fails(h, "mdxGetColStat")) return 1;
    *nz = *qnz = *nlnz = *objInd = 0;
    // An objective entry sets objInd and leaves nz alone, but its kind still goes into qnz and
    // nlnz. A column that is linear in one row, quadratic in another and nonlinear in the
    // objective gives nz 2, qnz 1, nlnz 1 and objInd 1. The kinds are counted as stored, whether
    // or not UseQ is set.
    auto count = [&](const Row& row, bool objective) {
        for (const Entry& e : row.entries) {
            if (e.col != j) continue;
            if (objective) {
                *objInd = 1;
            } else {
                ++*nz;
            }
            if (e.kind == 1) ++*qnz;
            if (e.kind == 2) ++*nlnz;
        }
    };
    for (const Row& row : model(h)->rows) count(row, false);
    count(model(h)->objective, true);
    return 0;
}
STANDIN_API char* CmdxGetVarNameOne(void* h, int j, char* buf) {
    return copyString(buf, varAt(h, j).name);
}
STANDIN_API double mdxGetEquMOne(void* h, int i) { return rowAt(h, i).marginal; }
STANDIN_API double mdxGetRhsOne(void* h, int i) { return rowAt(h, i).rhs; }
STANDIN_API int mdxGetEquTypeOne(void* h, int i) { return rowAt(h, i).type; }
STANDIN_API char* CmdxGetEquTypeTxt(void* h, int i, char* buf) {
    // Builds the text from the numeric type, so type 2 reads " =2= ".
    return copyString(buf, " =" + std::to_string(rowAt(h, i).type) + "= ");
}
STANDIN_API int mdxGetEquMatchOne(void* h, int i) { return rowAt(h, i).match; }
STANDIN_API int mdxGetEquOrderOne(void* h, int i) { return rowAt(h, i).order; }
STANDIN_API char* CmdxGetEquNameOne(void* h, int i, char* buf) {
    return copyString(buf, rowAt(h, i).name);
}
STANDIN_API int64_t mdxGetRowQNZOne64(void* h, int i) {
    return static_cast<int64_t>(rowAt(h, i).q.size());
}

// ---- sparse rows and matrices --------------------------------------------------
STANDIN_API int mdxGetObjSparse(void* h, int* idx, double* val, int* flag, int* nz, int* nlnz) {
    if (fails(h, "mdxGetObjSparse")) return 1;
    return sparse(model(h), model(h)->objective, idx, val, flag, nz, nlnz, false);
}
STANDIN_API int mdxGetObjSparseEx(void* h, int* idx, double* val, int* flag, int* nz, int* nlnz) {
    if (fails(h, "mdxGetObjSparseEx")) return 1;
    return sparse(model(h), model(h)->objective, idx, val, flag, nz, nlnz, true);
}
STANDIN_API int mdxGetRowSparse(void* h, int i, int* idx, double* val, int* flag, int* nz,
                                int* nlnz) {
    if (fails(h, "mdxGetRowSparse")) return 1;
    return sparse(model(h), rowAt(h, i), idx, val, flag, nz, nlnz, false);
}
STANDIN_API int mdxGetRowSparseEx(void* h, int i, int* idx, double* val, int* flag, int* nz,
                                  int* nlnz) {
    if (fails(h, "mdxGetRowSparseEx")) return 1;
    return sparse(model(h), rowAt(h, i), idx, val, flag, nz, nlnz, true);
}
namespace {
// Writes the elements in stored order, with no null checks, so all three arrays need room for
// row.q.size() elements. mdxObjQMatNZ64 and mdxGetRowQNZOne64 give that size for the objective and
// for a row.
int qmat(const Row& row, int* r, int* c, double* v) {
    for (size_t k = 0; k < row.q.size(); ++k) {
        r[k] = row.q[k].row;
        c[k] = row.q[k].col;
        v[k] = row.q[k].value;
    }
    return 0;
}
}  // namespace
STANDIN_API int mdxGetObjQMat(void* h, int* r, int* c, double* v) {
    if (fails(h, "mdxGetObjQMat")) return 1;
    return qmat(model(h)->objective, r, c, v);
}
STANDIN_API int mdxGetRowQMat(void* h, int i, int* r, int* c, double* v) {
    if (fails(h, "mdxGetRowQMat")) return 1;
    return qmat(rowAt(h, i), r, c, v);
}
STANDIN_API int mdxHessLagStruct(void* h, int* r, int* c) {
    if (fails(h, "mdxHessLagStruct")) return 1;
    const HessianPart& hp = model(h)->hessian;
    // The lengths come from the stored vectors: r takes mdxHessLagNz64 elements and c as many as
    // cols holds.
    std::copy(hp.rows.begin(), hp.rows.end(), r);
    std::copy(hp.cols.begin(), hp.cols.end(), c);
    return 0;
}

// ---- evaluations ---------------------------------------------------------------
STANDIN_API int mdxEvalFuncNL(void* h, int i, const double* x, double* f, int* numErr) {
    InEvaluation guard(h);
    *f = 0.0;
    const Row& row = rowAt(h, i);
    // A row without a nonlinear callback is reported as a failed call, not as a zero value. On
    // this path f is already 0 and numErr is not written.
    if (fails(h, "mdxEvalFuncNL") || !row.nl.value) return 1;
    return evalResult(row.nl.value(x, f), numErr);
}
STANDIN_API int mdxEvalFuncNLObj(void* h, const double* x, double* f, int* numErr) {
    InEvaluation guard(h);
    *f = 0.0;
    const Row& row = model(h)->objective;
    if (fails(h, "mdxEvalFuncNLObj") || !row.nl.value) return 1;
    return evalResult(row.nl.value(x, f), numErr);
}
namespace {
// Shared by the row and objective gradient entries; entry is the caller's exported name, so each
// of the two can be made to fail alone. Both callbacks must be present, as the function value is
// delivered along with the gradient.
int gradient(void* h, const Row& row, const double* x, double* f, double* g, int* numErr,
             const char* entry) {
    InEvaluation guard(h);
    if (fails(h, entry) || !row.nl.value || !row.nl.gradient) return 1;
    // g is dense with one slot per variable. Clearing it first gives zero for every variable the
    // callback does not write, and no leftovers from an earlier call.
    std::fill(g, g + model(h)->n, 0.0);
    const int rc = row.nl.value(x, f);
    // A value that reports errors or fails ends the call before the gradient is tried. With rc = 1
    // the caller sees numErr 1, return value 0 and a gradient of zeros.
    if (rc != 0) return evalResult(rc, numErr);
    return evalResult(row.nl.gradient(x, g), numErr);
}
}  // namespace
STANDIN_API int mdxEvalGradNL(void* h, int i, const double* x, double* f, double* g,
                              int* numErr) {
    return gradient(h, rowAt(h, i), x, f, g, numErr, "mdxEvalGradNL");
}
STANDIN_API int mdxEvalGradNLObj(void* h, const double* x, double* f, double* g, int* numErr) {
    return gradient(h, model(h)->objective, x, f, g, numErr, "mdxEvalGradNLObj");
}
STANDIN_API int mdxHessLagValue(void* h, const double* x, const double* lambda, double* values,
                                double objWeight, double conWeight, int* numErr) {
    InEvaluation guard(h);
    const HessianPart& hp = model(h)->hessian;
    if (fails(h, "mdxHessLagValue") || !hp.value) return 1;
    // The callback takes its arguments in another order than this entry: the two weights come
    // before the output array. The same holds for the product in mdxHessLagVec.
    return evalResult(hp.value(x, lambda, objWeight, conWeight, values), numErr);
}
STANDIN_API int mdxHessLagVec(void* h, const double* x, const double* lambda, const double* v,
                              double* hv, double objWeight, double conWeight, int* numErr) {
    InEvaluation guard(h);
    const HessianPart& hp = model(h)->hessian;
    if (fails(h, "mdxHessLagVec") || !hp.product) return 1;
    return evalResult(hp.product(x, lambda, v, objWeight, conWeight, hv), numErr);
}

// ---- results -------------------------------------------------------------------
STANDIN_API int mdxModelStat(void* h) { return model(h)->modelStat; }
namespace {
// Writes a whole solution into the model: x and dj are read once per variable, pi and e once per
// row. These are the fields the mdxGetVar and mdxGetEqu entries read, so the solution can be
// fetched back through them.
void storeSolution(void* h, const double* x, const double* dj, const double* pi, const double* e) {
    ModelObject* mo = model(h);
    for (size_t j = 0; j < mo->vars.size(); ++j) {
        mo->vars[j].level = x[j];
        mo->vars[j].marginal = dj[j];
    }
    for (size_t i = 0; i < mo->rows.size(); ++i) {
        mo->rows[i].marginal = pi[i];
        // A null e keeps the row levels the model already has; mdxCompleteSolution can compute
        // them afterwards.
        if (e != nullptr) mo->rows[i].level = e[i];
    }
}
}  // namespace
STANDIN_API int mdxSetSolution(void* h, const double* x, const double* dj, const double* pi,
                               const double* e) {
    if (fails(h, "mdxSetSolution")) return 1;
    // Counted after the failure test, so setSolutionCalls holds only the calls that stored a
    // solution.
    ++model(h)->setSolutionCalls;
    storeSolution(h, x, dj, pi, e);
    return 0;
}
STANDIN_API int mdxSetSolutionFixer(void* h, int modelStat, const double* x, const double* pi,
                                    const double* dj, const int*, const int*, double, double) {
    if (fails(h, "mdxSetSolutionFixer")) return 1;
    ++model(h)->fixerCalls;
    // The status passed in is kept apart from modelStat, which is overwritten just below, so both
    // can be inspected after the call.
    model(h)->fixerModelStat = modelStat;
    // This entry receives pi before dj, while storeSolution expects dj before pi. Swapping them
    // would put row marginals on variables and read the arrays with the wrong lengths. It gets no
    // row levels, hence the null.
    storeSolution(h, x, dj, pi, nullptr);
    // NORV's fixer may change the model status; the plug-in sets it back.
    model(h)->modelStat = 99;
    return 0;
}
STANDIN_API int mdxSetSolutionEquRec(void* h, int i, double level, double marginal, int basis,
                                     int condition) {
    if (fails(h, "mdxSetSolutionEquRec")) return 1;
    // Goes to the vector directly because rowAt returns a const reference; the index check is the
    // same.
    Row& row = model(h)->rows.at(static_cast<size_t>(i));
    row.level = level;
    row.marginal = marginal;
    row.basis = basis;
    row.condition = condition;
    return 0;
}
STANDIN_API int mdxSetSolutionVarRec(void* h, int j, double level, double marginal, int basis,
                                     int condition) {
    if (fails(h, "mdxSetSolutionVarRec")) return 1;
    // Changes this one variable only. Row levels that depend on it stay as they are until
    // mdxCompleteSolution runs.
    Variable& v = varAt(h, j);
    v.level = level;
    v.marginal = marginal;
    v.basis = basis;
    v.condition = condition;
    return 0;
}
// NORV completes the row levels from the variable levels.
STANDIN_API int mdxCompleteSolution(void* h) {
    if (fails(h, "mdxCompleteSolution")) return 1;
    ModelObject* mo = model(h);
    ++mo->completeCalls;
    // The levels are gathered into one contiguous array because rowValue and the nonlinear
    // callbacks index x by column. The variable levels must therefore be set before this call.
    std::vector<double> x(mo->vars.size());
    for (size_t j = 0; j < x.size(); ++j) x[j] = mo->vars[j].level;
    // Replaces every row level, including one stored by mdxSetSolution or mdxSetSolutionEquRec;
    // the marginals are kept. A linear row with coefficients 2 and 3 at levels 1 and 4 gets 2 * 1
    // + 3 * 4 = 14.
    for (Row& row : mo->rows) row.level = rowValue(row, x);
    return 0;
}

}  // extern "C"

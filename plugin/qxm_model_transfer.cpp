// qxmModelCreate: NORV's model object becomes the solver model of the
// instance. Linear and (with useq) quadratic parts go over as structure; only
// the nonlinear rows and a nonlinear objective are left to the evaluation
// callbacks, with the sparsity NORV reports for them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "qxm_host.h"
#include "qxm_messages.h"

namespace qxm {
namespace {

// This is the largest finite double. setUpNorv makes NORV report its infinite bounds as plus or
// minus this value, so bounds() and rowBounds() can pass NORV's numbers on without translating
// them.
constexpr double kInfinity = 1.7976931348623157e308;
constexpr int kHessoptBfgs = 2;
constexpr int kHessoptId = 1008;
constexpr int kConcurrentEvalsId = 3002;
constexpr int kHessianNoFId = 1062;
constexpr int kQExtractThreePass = 3;
constexpr int kOrderNonlinear = 3;
// Flags of NORV's sparse rows: plain queries mark linear entries with 0, the
// extended ones mark nonlinear entries with 2.
constexpr int kFlagLinear = 0;
// linearStructure keeps entries flagged 0 and nonlinearSparsity keeps entries flagged 2. The two
// flag sets belong to different NORV queries, so a constant must go with its own query.
constexpr int kFlagNonlinear = 2;

enum NorvModelType : int { NORV_MCP = 5, NORV_MPEC = 6, NORV_RMPEC = 7, NORV_CNS = 8 };
enum NorvVarType : int { NORV_CONTINUOUS = 0, NORV_BINARY = 1, NORV_INTEGER = 2 };
enum NorvRowType : int { ROW_EQ = 0, ROW_GE = 1, ROW_LE = 2, ROW_MATCHED = 3 };
// These are the values of the options initvalues0 and initvalues that have code behind them. With
// another value the steps transfer no levels or marginals and just log a count of 0.
enum InitMode : int { INIT_ALL = 1, INIT_CHANGED = 2 };
constexpr int kVarPropertyLinearOnly = 1;

// The steps of one transfer; every failing call stores the pending error and
// the step returns false.
class Transfer {
public:
    explicit Transfer(qxmLinkRecord* link)
        : link_(link), mdx_(link->mdx), hvx_(link->hvx), opt_(link->opt), qc_(link->qc) {}

    bool run();

private:
    // Called when a NORV call has already failed. The fixed rc of 1 makes mdxCallOk raise the
    // error and return false, so a step can write "return mdxFailed(...)".
    bool mdxFailed(const char* what) { return mdxCallOk(link_->err, 1, what); }
    bool qxOk(int rc, const char* what) { return solverCallOk(link_->err, rc, what); }
    void setUpNorv();
    void secondDerivatives();
    bool bounds();
    bool initialLevels(int mode);
    bool variableTypes();
    bool variableProperties();
    bool rowBounds();
    bool rowMarginals(int mode);
    bool objective();
    bool names();
    bool linearStructure();
    bool quadraticStructure();
    bool nonlinearSparsity();
    bool callbacks();

    qxmLinkRecord* link_;
    void* mdx_;
    void* hvx_;
    void* opt_;
    QX_context* qc_;
    int n_ = 0;
    int m_ = 0;
    // Set by nonlinearSparsity and read by callbacks, so those two steps must run in that order.
    bool objectiveInCallback_ = false;
    // Scratch with one double per variable, shared by the bound, level and marginal queries. Its
    // content lasts until the next query, so it must go to the solver before that.
    std::vector<double> nBuffer_;
    // Scratch for one sparse row or the sparse objective, together with value_. Room for n_
    // entries is enough because a row has at most one entry per variable.
    std::vector<int> index_, flag_;
    std::vector<double> value_;
    std::vector<int> objGradIndex_;
    // Row and column of each Jacobian entry left to the callback, as parallel arrays in ascending
    // row order.
    std::vector<int> jacRows_, jacCols_;
    std::vector<int> callbackRows_;
    std::vector<int> hessRows_, hessCols_;
};

// Sets how NORV presents the model, so it has to come before the queries of the other steps. Index
// base 0 matters most: the loops here count from 0 and NORV's indices go to the solver unchanged.
void Transfer::setUpNorv() {
    norv::mdxObjStyleSet(mdx_, 2);
    norv::mdxObjReformSet(mdx_, 1);
    norv::mdxIndexBaseSet(mdx_, 0);
    norv::mdxPinfSet(mdx_, kInfinity);
    norv::mdxMinfSet(mdx_, -kInfinity);
    norv::mdxQExtractAlgSet(mdx_, norv::setxGetIntStr(opt_, "qextractalg"));
    norv::mdxUseQSet(mdx_, norv::setxGetIntStr(opt_, "useq"));
    norv::mdxHessInclQRowsSet(mdx_, 0);
    norv::mdxSetNRowPerm(mdx_);

    char algorithm[norv::kStringBufferSize] = "";
    double seconds = 0.0;
    int64_t threePass = 0, doubleForward = 0;
    norv::mdxGetQMakerStats(mdx_, algorithm, &seconds, &threePass, &doubleForward);
    algorithm[sizeof algorithm - 1] = '\0';
    char suffix[80] = "";
    // The split into two counts is logged for algorithm 3 alone; for other values the suffix stays
    // empty and the line ends after the seconds.
    if (norv::setxGetIntStr(opt_, "qextractalg") == kQExtractThreePass) {
        std::snprintf(suffix, sizeof suffix, " (%ld ThreePass, %ld DoubleForward)",
                      static_cast<long>(threePass), static_cast<long>(doubleForward));
    }
    printInfo(hvx_, "MDX Q Extraction (%s): %.2fs%s", algorithm, seconds, suffix);
    printInfo(hvx_, "MDX setup time: %.2fs", norv::hvxTimeDiff(hvx_));
}

// Asks NORV for the second derivatives that qxmOptionRead chose. It returns nothing, so run()
// learns of a failure from the pending category. It must run before nonlinearSparsity and
// callbacks, which act on the flags it may clear.
void Transfer::secondDerivatives() {
    // Local copies, because mdxHessLoad takes the wishes in and hands back what it can deliver;
    // the comparison below needs both.
    int hessVec = link_->wantHessVec, hess = link_->wantHess;
    if (norv::mdxHessLoad(mdx_, 0.0, &hessVec, &hess) != 0) {
        mdxFailed("Initialize Hessians");
        return;
    }
    // One missing kind is enough to give up both. With both wanted and a reply of hessVec 1 and
    // hess 0, the solver is switched to BFGS and both flags are cleared, so callbacks() registers
    // no Hessian callback.
    if ((link_->wantHessVec && !hessVec) || (link_->wantHess && !hess)) {
        printInfo(hvx_, "%s", "Hessian-vector product not available. Using BFGS.");
        QX_set_int_param(qc_, kHessoptId, kHessoptBfgs);
        // The option object gets the same value as the solver, so a later reader of hessopt sees
        // the setting in force.
        norv::setxSetIntStr(opt_, "hessopt", kHessoptBfgs);
        link_->wantHessVec = 0;
        link_->wantHess = 0;
    }
}

bool Transfer::bounds() {
    // With no variables there is nothing to transfer, and nBuffer_ is empty.
    if (n_ == 0) return true;
    if (norv::mdxGetVarLower(mdx_, nBuffer_.data()) != 0) return mdxFailed("get variable lower bounds");
    if (!qxOk(QX_set_var_lobnds_all(qc_, nBuffer_.data()), "add variable lower bounds")) return false;
    if (norv::mdxGetVarUpper(mdx_, nBuffer_.data()) != 0) return mdxFailed("get variable upper bounds");
    return qxOk(QX_set_var_upbnds_all(qc_, nBuffer_.data()), "add variable upper bounds");
}

// The level the solver starts a variable at when it is given none: the point
// of its bounds nearest to 0.
double defaultLevel(double lo, double up) {
    // Bounds [2, 10] give 0 first and then 2, bounds [-5, -3] give -3, and bounds [-1, 4] give 0.
    double level = up < 0.0 ? up : 0.0;
    if (lo > level) level = lo;
    return level;
}

// Mode 1 sends the full vectors of levels and marginals. Mode 2 sends single values and leaves out
// those the solver would assume anyway: a level equal to defaultLevel, or a marginal of 0.
bool Transfer::initialLevels(int mode) {
    int levels = 0, marginals = 0;
    if (mode == INIT_ALL && n_ > 0) {
        if (norv::mdxGetVarL(mdx_, nBuffer_.data()) != 0) return mdxFailed("get variable levels");
        if (!qxOk(QX_set_var_primal_init_values_all(qc_, nBuffer_.data()), "add variable levels")) {
            return false;
        }
        levels = n_;
    } else if (mode == INIT_CHANGED) {
        for (int j = 0; j < n_; ++j) {
            const double level = norv::mdxGetVarLOne(mdx_, j);
            // The comparison is exact on purpose of the skip: with bounds [2, 10] a level of 2 is
            // left out, while 2.5 is sent and counted.
            if (level == defaultLevel(norv::mdxGetVarLowerOne(mdx_, j),
                                      norv::mdxGetVarUpperOne(mdx_, j))) {
                continue;
            }
            if (!qxOk(QX_set_var_primal_init_value(qc_, j, level), "add variable level")) return false;
            ++levels;
        }
    }
    printInfo(hvx_, "Set initial levels for %d / %d variables.", levels, n_);
    if (mode == INIT_ALL && n_ > 0) {
        if (norv::mdxGetVarM(mdx_, nBuffer_.data()) != 0) return mdxFailed("get variable marginals");
        if (!qxOk(QX_set_var_dual_init_values_all(qc_, nBuffer_.data()), "add variable marginals")) {
            return false;
        }
        marginals = n_;
    } else if (mode == INIT_CHANGED) {
        for (int j = 0; j < n_; ++j) {
            const double marginal = norv::mdxGetVarMOne(mdx_, j);
            if (marginal == 0.0) continue;
            if (!qxOk(QX_set_var_dual_init_value(qc_, j, marginal), "add variable marginal")) {
                return false;
            }
            ++marginals;
        }
    }
    printInfo(hvx_, "Set initial marginals for %d / %d variables.", marginals, n_);
    return true;
}

// Continuous variables need no call. A type other than continuous, binary or integer ends the
// transfer with a capability error, since dropping the type would change the model.
bool Transfer::variableTypes() {
    for (int j = 0; j < n_; ++j) {
        const int type = norv::mdxGetVarTypeOne(mdx_, j);
        if (type == NORV_CONTINUOUS) continue;
        if (type == NORV_BINARY || type == NORV_INTEGER) {
            const int solverType = type == NORV_BINARY ? QX_VARTYPE_BINARY : QX_VARTYPE_INTEGER;
            if (!qxOk(QX_set_var_type(qc_, j, solverType), "set variable type")) return false;
            continue;
        }
        char text[norv::kStringBufferSize] = "";
        norv::mdxGetVarTypeTxt(mdx_, j, text);
        text[sizeof text - 1] = '\0';
        raiseError(link_->err, ERR_CAPABILITY, "Variable type%snot supported", text);
        return false;
    }
    return true;
}

// Marks the variables that occur nowhere in a quadratic or nonlinear term.
bool Transfer::variableProperties() {
    for (int j = 0; j < n_; ++j) {
        int nz = 0, qnz = 0, nlnz = 0, objIndicator = 0;
        if (norv::mdxGetColStat(mdx_, j, &nz, &qnz, &nlnz, &objIndicator) != 0) {
            return mdxFailed("get column statistics");
        }
        // A negative objIndicator passes like 0; a value of 1 or more disqualifies the variable
        // even if its rows are linear. The mark must stay off in that case, because it tells the
        // solver that the variable is linear throughout.
        if (qnz != 0 || nlnz != 0 || objIndicator >= 1) continue;
        if (!qxOk(QX_set_var_property(qc_, j, kVarPropertyLinearOnly), "set variable properties")) {
            return false;
        }
        if (qxmTestSeams != nullptr && qxmTestSeams->onVarProperty != nullptr) {
            qxmTestSeams->onVarProperty(j, kVarPropertyLinearOnly);
        }
    }
    return true;
}

// Turns the row type and right-hand side into one bound per row. An equality gets both sides
// through the eqbnd call, the inequalities get one side.
bool Transfer::rowBounds() {
    for (int i = 0; i < m_; ++i) {
        const double rhs = norv::mdxGetRhsOne(mdx_, i);
        int rc = 0;
        switch (norv::mdxGetEquTypeOne(mdx_, i)) {
            case ROW_EQ: rc = QX_set_con_eqbnd(qc_, i, rhs); break;
            case ROW_GE: rc = QX_set_con_lobnd(qc_, i, rhs); break;
            case ROW_LE: rc = QX_set_con_upbnd(qc_, i, rhs); break;
            case ROW_MATCHED:
                // A negative match index means that no variable is paired with the row. A row of
                // this type has a meaning only within a pair, so an unpaired one is refused.
                if (norv::mdxGetEquMatchOne(mdx_, i) < 0) {
                    raiseError(link_->err, ERR_CAPABILITY, "%s",
                               "Equation type =N= only supported for complementarity constraints");
                    return false;
                }
                rc = QX_set_con_eqbnd(qc_, i, rhs);
                break;
            default: {
                char text[norv::kStringBufferSize] = "";
                norv::mdxGetEquTypeTxt(mdx_, i, text);
                text[sizeof text - 1] = '\0';
                raiseError(link_->err, ERR_CAPABILITY, "Equation type%snot supported", text);
                return false;
            }
        }
        if (!qxOk(rc, "set constraint bound")) return false;
    }
    return true;
}

bool Transfer::rowMarginals(int mode) {
    if (m_ == 0) return true;
    int count = 0;
    if (mode == INIT_ALL) {
        // A vector of its own, because nBuffer_ has n_ entries and this query writes m_ of them.
        std::vector<double> marginals(static_cast<size_t>(m_));
        if (norv::mdxGetEquM(mdx_, marginals.data()) != 0) return mdxFailed("get equation marginals");
        if (!qxOk(QX_set_con_dual_init_values_all(qc_, marginals.data()), "add equation marginals")) {
            return false;
        }
        count = m_;
    } else if (mode == INIT_CHANGED) {
        for (int i = 0; i < m_; ++i) {
            const double marginal = norv::mdxGetEquMOne(mdx_, i);
            // Mode 2 leaves zeros out, so marginals 0, 1.5, 0 lead to one call and a logged count
            // of 1 / 3.
            if (marginal == 0.0) continue;
            if (!qxOk(QX_set_con_dual_init_value(qc_, i, marginal), "add equation marginal")) {
                return false;
            }
            ++count;
        }
    }
    printInfo(hvx_, "Set initial marginals for %d / %d equations.", count, m_);
    return true;
}

// The goal is set even for a model without an objective; the constant is added only if there is
// one. The other objective terms follow in linearStructure, quadraticStructure and the callback.
bool Transfer::objective() {
    const int goal = norv::mdxSense(mdx_) == 1 ? QX_OBJGOAL_MAXIMIZE : QX_OBJGOAL_MINIMIZE;
    if (!qxOk(QX_set_obj_goal(qc_, goal), "set objective sens")) return false;
    if (!link_->hasObjective) return true;
    return qxOk(QX_add_obj_constant(qc_, norv::mdxObjConst(mdx_)),
                "add objective constant component");
}

bool Transfer::names() {
    // Names are optional. Without a dictionary, or with the option names at 0, the step succeeds
    // without touching the solver.
    if (!norv::setxGetIntStr(opt_, "names") || link_->dict == nullptr) return true;
    char name[norv::kStringBufferSize];
    for (int j = 0; j < n_; ++j) {
        name[0] = '\0';
        norv::mdxGetVarNameOne(mdx_, j, name);
        name[sizeof name - 1] = '\0';
        if (!qxOk(QX_set_var_name(qc_, j, name), "add variable name")) return false;
    }
    for (int i = 0; i < m_; ++i) {
        name[0] = '\0';
        norv::mdxGetEquNameOne(mdx_, i, name);
        name[sizeof name - 1] = '\0';
        if (!qxOk(QX_set_con_name(qc_, i, name), "add equation name")) return false;
    }
    return qxOk(QX_set_obj_name(qc_, "objective"), "add objective name");
}

// Keeps the entries of the sparse buffers whose flag is the given one, in
// NORV's order, at the head of index_ and value_; returns their count.
int keepFlagged(std::vector<int>* index, std::vector<int>* flag, std::vector<double>* value,
                int count, int wanted) {
    // The entries move within the same arrays, which works because kept is at most k and no unread
    // entry is overwritten. Indices 4, 7, 9 with flags 0, 2, 0 and wanted 0 become 4, 9 at the
    // head, and the result is 2. The flags themselves do not move, so a second pass needs a fresh
    // query.
    int kept = 0;
    for (int k = 0; k < count; ++k) {
        if ((*flag)[static_cast<size_t>(k)] != wanted) continue;
        (*index)[static_cast<size_t>(kept)] = (*index)[static_cast<size_t>(k)];
        if (value != nullptr) (*value)[static_cast<size_t>(kept)] = (*value)[static_cast<size_t>(k)];
        ++kept;
    }
    return kept;
}

// Sends the entries with constant coefficients, including those of rows that also have nonlinear
// terms. Entries with another flag are left to quadraticStructure and the callbacks.
bool Transfer::linearStructure() {
    int nz = 0, nlnz = 0;
    if (link_->hasObjective) {
        if (norv::mdxGetObjSparse(mdx_, index_.data(), value_.data(), flag_.data(), &nz, &nlnz) != 0) {
            return mdxFailed("get sparse objective");
        }
        const int kept = keepFlagged(&index_, &flag_, &value_, nz, kFlagLinear);
        if (!qxOk(QX_add_obj_linear_struct(qc_, kept, index_.data(), value_.data()),
                  "add linear structure to objective")) {
            return false;
        }
    }
    for (int i = 0; i < m_; ++i) {
        if (norv::mdxGetRowSparse(mdx_, i, index_.data(), value_.data(), flag_.data(), &nz, &nlnz) != 0) {
            return mdxFailed("get sparse row");
        }
        // nz is the count for the whole row; the solver must get kept instead, as the places
        // behind it still hold old entries.
        const int kept = keepFlagged(&index_, &flag_, &value_, nz, kFlagLinear);
        if (!qxOk(QX_add_con_linear_struct_one(qc_, kept, i, index_.data(), value_.data()),
                  "add linear structure to constraint")) {
            return false;
        }
    }
    return true;
}

// NORV's Q holds second derivatives: the solver's term coef·x_i² of a
// diagonal entry is half of it.
void halveDiagonal(const std::vector<int>& rows, const std::vector<int>& cols,
                   std::vector<double>* values, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        const size_t at = static_cast<size_t>(k);
        // A term 3·x² has the second derivative 6, so 6 is halved to 3. The mixed derivative of
        // 3·x·y is already 3, which is why entries off the diagonal stay as they are.
        if (rows[at] == cols[at]) (*values)[at] *= 0.5;
    }
}

bool Transfer::quadraticStructure() {
    if (!norv::setxGetIntStr(opt_, "useq")) return true;
    const int64_t objNz = norv::mdxObjQMatNZ64(mdx_);
    // The three arrays are shared by the objective and the rows, so they are sized for the largest
    // of these matrices. A size of 0 means that there is no Q at all.
    const int64_t size = std::max<int64_t>(objNz, norv::mdxMaxQNZ64(mdx_));
    if (size <= 0) return true;
    std::vector<int> rows(static_cast<size_t>(size)), cols(static_cast<size_t>(size));
    std::vector<double> values(static_cast<size_t>(size));
    // A function of order 3 goes to the callback as a whole for its nonlinear part. Adding its Q
    // here too would count those terms twice.
    if (link_->hasObjective && objNz > 0 && norv::mdxGetObjOrder(mdx_) != kOrderNonlinear) {
        if (norv::mdxGetObjQMat(mdx_, rows.data(), cols.data(), values.data()) != 0) {
            return mdxFailed("get Q matrix of objective");
        }
        halveDiagonal(rows, cols, &values, objNz);
        if (!qxOk(QX_add_obj_quadratic_struct(qc_, objNz, rows.data(), cols.data(), values.data()),
                  "add quadratic structure to objective")) {
            return false;
        }
    }
    for (int i = 0; i < m_; ++i) {
        const int64_t nz = norv::mdxGetRowQNZOne64(mdx_, i);
        if (nz <= 0 || norv::mdxGetEquOrderOne(mdx_, i) == kOrderNonlinear) continue;
        if (norv::mdxGetRowQMat(mdx_, i, rows.data(), cols.data(), values.data()) != 0) {
            return mdxFailed("get Q matrix of constraint");
        }
        halveDiagonal(rows, cols, &values, nz);
        if (!qxOk(QX_add_con_quadratic_struct_one(qc_, nz, i, rows.data(), cols.data(), values.data()),
                  "add quadratic structure to constraint")) {
            return false;
        }
    }
    return true;
}

// Collects the patterns that callbacks() registers: the objective gradient, the Jacobian of the
// nonlinear rows and, if wanted, the Hessian of the Lagrangian.
bool Transfer::nonlinearSparsity() {
    int nz = 0, nlnz = 0;
    objectiveInCallback_ = link_->hasObjective && norv::mdxGetObjOrder(mdx_) == kOrderNonlinear;
    if (objectiveInCallback_) {
        if (norv::mdxGetObjSparseEx(mdx_, index_.data(), nullptr, flag_.data(), &nz, &nlnz) != 0) {
            return mdxFailed("get sparse obj (ex)");
        }
        const int kept = keepFlagged(&index_, &flag_, nullptr, nz, kFlagNonlinear);
        // A copy is needed, because the row loop below reuses index_.
        objGradIndex_.assign(index_.begin(), index_.begin() + kept);
    }
    const int64_t jacNz = norv::mdxGNLNZ64(mdx_);
    // A negative count is treated as 0, since a cast to size_t would turn it into a huge length.
    jacRows_.assign(static_cast<size_t>(std::max<int64_t>(jacNz, 0)), 0);
    jacCols_.assign(jacRows_.size(), 0);
    int64_t position = 0;
    for (int i = 0; i < m_; ++i) {
        if (norv::mdxGetEquOrderOne(mdx_, i) != kOrderNonlinear) continue;
        if (norv::mdxGetRowSparseEx(mdx_, i, index_.data(), nullptr, flag_.data(), &nz, &nlnz) != 0) {
            return mdxFailed("get sparse row (ex)");
        }
        // p walks through the entries of this row while position keeps the row's start. With
        // position 5 and two nonlinear entries, places 5 and 6 are filled and the next row starts
        // at 7.
        int64_t p = position;
        for (int k = 0; k < nz; ++k) {
            if (flag_[static_cast<size_t>(k)] != kFlagNonlinear) continue;
            // NORV's counts are the bound of what it may write.
            if (p >= jacNz) return mdxFailed("get sparse row (ex)");
            jacRows_[static_cast<size_t>(p)] = i;
            jacCols_[static_cast<size_t>(p)] = index_[static_cast<size_t>(k)];
            ++p;
        }
        position += nlnz;
        callbackRows_.push_back(i);
    }
    // The explicit pattern is needed only for a full Hessian; Hessian-vector products are
    // registered without one.
    if (!link_->wantHess) return true;
    const int64_t hessNz = norv::mdxHessLagNz64(mdx_);
    hessRows_.assign(static_cast<size_t>(std::max<int64_t>(hessNz, 0)), 0);
    hessCols_.assign(hessRows_.size(), 0);
    if (hessNz > 0 && norv::mdxHessLagStruct(mdx_, hessRows_.data(), hessCols_.data()) != 0) {
        return mdxFailed("get hessian structure");
    }
    return true;
}

bool Transfer::callbacks() {
    // The plug-in's callbacks share the link record's scratch: never two at once.
    if (!qxOk(QX_set_int_param(qc_, kConcurrentEvalsId, 0), "set option: concurrent evals")) return false;
    if (!qxOk(QX_set_int_param(qc_, kHessianNoFId, 1), "set option: hessian no f")) return false;
    // A model without nonlinear parts has gone over completely as structure and needs no callback.
    if (callbackRows_.empty() && !objectiveInCallback_) return true;
    // This call fills link_->cb, the handle that the gradient, Hessian and user parameter calls
    // below refer to, so it has to come first.
    if (!qxOk(QX_add_eval_callback(qc_, objectiveInCallback_ ? 1 : 0,
                                   static_cast<int>(callbackRows_.size()), callbackRows_.data(),
                                   qxmModelEvalFun, &link_->cb),
              "add evaluation callback")) {
        return false;
    }
    if (!qxOk(QX_set_cb_grad(qc_, link_->cb, static_cast<int>(objGradIndex_.size()),
                             objGradIndex_.data(), static_cast<int64_t>(jacRows_.size()),
                             jacRows_.data(), jacCols_.data(), qxmModelEvalGrad),
              "set gradient callback")) {
        return false;
    }
    // The full Hessian wins when both kinds are wanted, as with hessopt 0. The products-only case
    // passes a count of 0 and null patterns.
    if (link_->wantHess) {
        if (!qxOk(QX_set_cb_hess(qc_, link_->cb, static_cast<int64_t>(hessRows_.size()),
                                 hessRows_.data(), hessCols_.data(), qxmModelEvalHess),
                  "set hessian callback")) {
            return false;
        }
    } else if (link_->wantHessVec) {
        if (!qxOk(QX_set_cb_hess(qc_, link_->cb, 0, nullptr, nullptr, qxmModelEvalHess),
                  "set hessian callback")) {
            return false;
        }
    }
    // The callbacks receive the link record as their user data, so it must outlive the solver's
    // use of them.
    return qxOk(QX_set_cb_user_params(qc_, link_->cb, link_), "add evaluation callback user params");
}

bool Transfer::run() {
    // The result is dropped on purpose: the call marks the start of the interval that setUpNorv
    // logs as setup time.
    norv::hvxTimeDiff(hvx_);
    setUpNorv();
    const int modelType = norv::mdxModelType(mdx_);
    // These two model types have no objective function, and the flag keeps the later steps from
    // querying one.
    link_->hasObjective = modelType != NORV_CNS && modelType != NORV_MCP;
    secondDerivatives();
    if (link_->err->category != ERR_NONE) return false;
    n_ = norv::mdxN(mdx_);
    m_ = norv::mdxM(mdx_);
    // Variables and constraints must exist before a step refers to them by index. NORV's index j
    // or i is then the solver's index too.
    if (!qxOk(QX_add_vars(qc_, n_, nullptr), "add variables")) return false;
    if (!qxOk(QX_add_cons(qc_, m_, nullptr), "add constraints")) return false;
    const size_t n = static_cast<size_t>(n_);
    nBuffer_.assign(n, 0.0);
    index_.assign(n, 0);
    flag_.assign(n, 0);
    value_.assign(n, 0.0);
    const int mode = norv::setxGetIntStr(opt_, norv::mdxModelSeqNr(mdx_) == 0 ? "initvalues0"
                                                                               : "initvalues");
    // The chain stops at the first step that returns false; that step has already raised the
    // error. bounds() and the other steps rely on the buffers sized just above.
    if (!bounds() || !initialLevels(mode) || !variableTypes() || !variableProperties() ||
        !rowBounds() || !rowMarginals(mode) || !objective() || !names() || !linearStructure() ||
        !quadraticStructure()) {
        return false;
    }
    if ((modelType == NORV_MCP || modelType == NORV_MPEC || modelType == NORV_RMPEC) &&
        qxmComplementarityCreate(link_) != ERR_NONE) {
        return false;
    }
    return nonlinearSparsity() && callbacks();
}

}  // namespace

int qxmModelCreate(qxmLinkRecord* link) {
    // The result of run() is not used. runGuarded returns the pending category, so a step that
    // returns false has to raise an error first, or the transfer would count as a success.
    return runGuarded(link, "model transfer failed", [link] { Transfer(link).run(); });
}

}  // namespace qxm

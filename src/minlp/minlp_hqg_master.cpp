// The master rows of the hybrid method. Every row is a linear row of a
// linear-row store over the model's variables and eta (index n):
//   objective   g.x - eta <= g.xbar - f   (>= when maximising): eta >= f + g.(x - xbar)
//   linear row  the model's row with its constant term moved into the bounds
//   nonlinear   L - c + J.xbar <= J.x <= U - c + J.xbar: L <= c + J.(x - xbar) <= U
// A missing bound is -DBL_MAX or +DBL_MAX.
#include <cfloat>

#include "context/context.h"
#include "minlp/minlp_hqg.h"

namespace quarix {

namespace {

constexpr int32_t kGoalMaximise = 1;
constexpr int32_t kLinearType = 1;

bool isLinear(int32_t type) { return type == kLinearType; }

// The rows of one append, gathered in the record's buffers.
class RowBlock {
public:
    explicit RowBlock(MINLPhqg* r) : r_(r) {}

    void entry(int32_t column, double value) {
        r_->rowIdx[nz_] = rows_;
        r_->colIdx[nz_] = column;
        r_->values[nz_] = value;
        ++nz_;
    }
    void close(double lo, double up) {
        r_->rowLo[rows_] = lo;
        r_->rowUp[rows_] = up;
        ++rows_;
    }
    void appendTo(MINLPlinCons* master) const {
        if (rows_ > 0) LINCONSaddRows(rows_, r_->rowLo, r_->rowUp, nz_, r_->rowIdx, r_->colIdx, r_->values, master);
    }

private:
    MINLPhqg* r_;
    int32_t rows_ = 0;
    int64_t nz_ = 0;
};

void objectiveRow(const QX_context* ctx, const double* x, const double* g, double f, RowBlock* block) {
    const int32_t n = ctx->prob.numVars;
    double gx = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        if (g[j] == 0.0) continue;
        block->entry(j, g[j]);
        gx += g[j] * x[j];
    }
    block->entry(n, -1.0);
    if (ctx->prob.objGoal == kGoalMaximise) block->close(gx - f, DBL_MAX);
    else block->close(-DBL_MAX, gx - f);
}

// Row i's Jacobian entries; J_i . x in *dot.
void jacobianRow(const MINLPhqg* r, int32_t i, const double* x, const double* jac, RowBlock* block, double* dot) {
    const int32_t* vars = r->context->prob.jacIndexVars;
    double sum = 0.0;
    for (int32_t p = r->jacRowStart[i]; p < r->jacRowStart[i + 1]; ++p) {
        const int32_t k = r->jacOrder[p];
        block->entry(vars[k], jac[k]);
        sum += jac[k] * x[vars[k]];
    }
    *dot = sum;
}

// The linearisation of nonlinear row i at x.
void linearisedRow(const MINLPhqg* r, int32_t i, const double* x, const double* c, const double* jac,
                   RowBlock* block) {
    const QX_context* ctx = r->context;
    const QxProblemData& p = ctx->prob;
    const double range = ctx->opt.bndrange;
    double jx = 0.0;
    jacobianRow(r, i, x, jac, block, &jx);
    const double lo = p.cLoBnds[i] <= -range ? -DBL_MAX : p.cLoBnds[i] - c[i] + jx;
    const double up = p.cUpBnds[i] >= range ? DBL_MAX : p.cUpBnds[i] - c[i] + jx;
    block->close(lo, up);
}

}  // namespace

MINLPlinCons* HQGinitMaster(QX_context* ctx, MINLPhqg* r, const double* x, const double* objGrad, const double* jac,
                            double obj) {
    const QxProblemData& p = ctx->prob;
    const int32_t n = p.numVars, m = p.numCons;
    MINLPlinCons* master = LINCONScreate(n + 1, m, ctx);
    RowBlock block(r);
    if (isLinear(p.objType)) objectiveRow(ctx, x, objGrad, obj, &block);
    const double range = ctx->opt.bndrange;
    const double* constants = ctx->api.cConstants;
    int32_t nonlinear = 0;
    int64_t nonlinearEntries = 0;
    for (int32_t i = 0; i < m; ++i) {
        if (!isLinear(p.cTypes[i])) {
            ++nonlinear;
            nonlinearEntries += r->jacRowStart[i + 1] - r->jacRowStart[i];
            continue;
        }
        double unused = 0.0;
        jacobianRow(r, i, x, jac, &block, &unused);
        const double k = constants != nullptr ? constants[i] : 0.0;
        block.close(p.cLoBnds[i] <= -range ? -DBL_MAX : p.cLoBnds[i] - k,
                    p.cUpBnds[i] >= range ? DBL_MAX : p.cUpBnds[i] - k);
    }
    block.appendTo(master);
    r->numNonlinearCons = nonlinear;
    r->numNonlinearJacEntries = nonlinearEntries;
    if (r->debug == 1 && r->debugFile != nullptr) LINCONSdump(r->debugFile, master, "TBD here is the initial HQG master LP");
    return master;
}

void HQGaddLinearizations(QX_context* ctx, MINLPhqg* r, const double* x, const double* lambda, const double* c,
                          double obj, const double* objGrad, const double* jac, MINLPlinCons* master) {
    const QxProblemData& p = ctx->prob;
    RowBlock block(r);
    if (!isLinear(p.objType)) objectiveRow(ctx, x, objGrad, obj, &block);
    for (int32_t i = 0; i < p.numCons; ++i)
        if (!isLinear(p.cTypes[i]) && lambda[i] != 0.0) linearisedRow(r, i, x, c, jac, &block);
    block.appendTo(master);
}

void HQGaddFeasLinearizations(QX_context* ctx, MINLPhqg* r, const double* x, const double* c, const double* jac,
                              MINLPlinCons* master) {
    const QxProblemData& p = ctx->prob;
    RowBlock block(r);
    for (int32_t i = 0; i < p.numCons; ++i)
        if (!isLinear(p.cTypes[i]) && (c[i] > p.cUpBnds[i] || c[i] < p.cLoBnds[i]))
            linearisedRow(r, i, x, c, jac, &block);
    block.appendTo(master);
}

}  // namespace quarix

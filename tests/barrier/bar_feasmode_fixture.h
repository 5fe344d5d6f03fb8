// The hand-laid barrier form of bar_rules_fixture.h with the arrays the
// feasibility tests, the slack reset and the elastic penalty read besides:
// bound classes, row bounds, the values before the slacks, the bound items
// and the squared trial residuals. All are the fixture's and detached
// before the context goes.
#pragma once

#include <vector>

#include "barrier/bar_rules_fixture.h"

namespace qxtest {

// A layout of n problem variables, extra (elastic) variables, inequality
// rows and bound rows.
inline BarLayoutSpec feasLayout(int32_t n, int32_t extra = 0, int32_t nIneq = 0, int32_t nBounds = 0) {
    BarLayoutSpec s;
    s.n = n;
    s.nExtraVars = extra;
    s.nIneq = nIneq;
    s.nBounds = nBounds;
    return s;
}

struct FeasModeContext {
    BarRulesContext rc;
    std::vector<int32_t> varBndType, conBndType, boundVarIdx, boundSign, penalisedList, conToRow;
    std::vector<double> rowLo, rowUp, cNoSlack, cTrial, cTrialSq, boundVal;

    // m problem constraints (classes all 0 until a test sets them).
    FeasModeContext(const BarLayoutSpec& s, int32_t m) : rc(s) {
        QX_context* ctx = rc.ctx;
        QxBarrierFields& b = ctx->bar;
        ctx->pre.numVarsSolver = s.n;
        ctx->pre.numConsSolver = m;
        ctx->opt.bndrange = 1e20;
        varBndType.assign(std::max(s.n, 1), 0);
        conBndType.assign(std::max(m, 1), 0);
        penalisedList.assign(std::max(m, 1), 0);
        conToRow.assign(std::max(m, 1), 0);
        boundVarIdx.assign(std::max(b.nBounds, 1), 0);
        boundSign.assign(std::max(b.nBounds, 1), 1);
        boundVal.assign(std::max(b.nBounds, 1), 0.0);
        rowLo.assign(std::max(b.nCons, 1), -1e20);
        rowUp.assign(std::max(b.nCons, 1), 1e20);
        for (auto* v : {&cNoSlack, &cTrial, &cTrialSq}) v->assign(std::max(b.nRows, 1), 0.0);
        b.varBndType = varBndType.data();
        b.conBndType = conBndType.data();
        b.penalisedList = penalisedList.data();
        b.conToRow = conToRow.data();
        b.boundVarIdx = boundVarIdx.data();
        b.boundSign = boundSign.data();
        b.boundVal = boundVal.data();
        b.rowLo = rowLo.data();
        b.rowUp = rowUp.data();
        b.cNoSlack = cNoSlack.data();
        b.cTrial = cTrial.data();
        b.cTrialSq = cTrialSq.data();
        b.nElastic = s.nExtraVars;
    }
    ~FeasModeContext() {
        QxBarrierFields& b = rc.ctx->bar;
        b.varBndType = b.conBndType = b.penalisedList = b.conToRow = b.boundVarIdx = b.boundSign = nullptr;
        b.boundVal = b.rowLo = b.rowUp = b.cNoSlack = b.cTrial = b.cTrialSq = nullptr;
    }
    FeasModeContext(const FeasModeContext&) = delete;
    FeasModeContext& operator=(const FeasModeContext&) = delete;

    QX_context* ctx() { return rc.ctx; }
    QxBarrierFields& bar() { return rc.ctx->bar; }
};

}  // namespace qxtest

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
        boundVarIdx.assign(std::max(b.form.nBounds, 1), 0);
        boundSign.assign(std::max(b.form.nBounds, 1), 1);
        boundVal.assign(std::max(b.form.nBounds, 1), 0.0);
        rowLo.assign(std::max(b.form.nCons, 1), -1e20);
        rowUp.assign(std::max(b.form.nCons, 1), 1e20);
        for (auto* v : {&cNoSlack, &cTrial, &cTrialSq}) v->assign(std::max(b.form.nRows, 1), 0.0);
        b.form.varBndType = varBndType.data();
        b.form.conBndType = conBndType.data();
        b.form.penalisedList = penalisedList.data();
        b.form.conToRow = conToRow.data();
        b.form.boundVarIdx = boundVarIdx.data();
        b.form.boundSign = boundSign.data();
        b.form.boundVal = boundVal.data();
        b.form.rowLo = rowLo.data();
        b.form.rowUp = rowUp.data();
        b.it.cNoSlack = cNoSlack.data();
        b.it.cTrial = cTrial.data();
        b.ls.cTrialSq = cTrialSq.data();
        b.form.nElastic = s.nExtraVars;
    }
    ~FeasModeContext() {
        QxBarrierFields& b = rc.ctx->bar;
        b.form.varBndType = b.form.conBndType = b.form.penalisedList = b.form.conToRow = b.form.boundVarIdx = b.form.boundSign = nullptr;
        b.form.boundVal = b.form.rowLo = b.form.rowUp = b.it.cNoSlack = b.it.cTrial = b.ls.cTrialSq = nullptr;
    }
    FeasModeContext(const FeasModeContext&) = delete;
    FeasModeContext& operator=(const FeasModeContext&) = delete;

    QX_context* ctx() { return rc.ctx; }
    QxBarrierFields& bar() { return rc.ctx->bar; }
};

}  // namespace qxtest

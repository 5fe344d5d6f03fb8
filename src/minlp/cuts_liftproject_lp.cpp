// The membership LP of one lift-and-project candidate and the cut read from
// its row duals. Columns y (the side-0 copy of x, scaled by lambda), lambda
// (the weight of side 0) and s (the violation, minimised); rows in pairs,
// the even row for side 0 and the odd row for side 1:
//   rows 0, 1:  -y_k + d lambda >= 0,  -y_k + (d+1) lambda >= (d+1) - x*_k
//   a row a.x >= L (c = a.x*):  a.y - L lambda + s >= 0,  -a.y + L lambda + s >= L - c
//   a row a.x <= U:             -a.y + U lambda + s >= 0,  a.y - U lambda + s >= c - U
// With duals pi >= 0 the odd rows combine into alpha.x <= beta on side 1 and
// the even rows into the same cut on side 0 (the y columns are free, so
// their combinations agree). A variable held at a bound x^ has no column:
// its part a_j x^_j moves into lambda, and the cut is lifted back to it.
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "lpcuts/lpcuts_clp_flat.h"
#include "minlp/cuts_liftproject.h"

namespace quarix {

namespace {

constexpr double kNearBound = 0.01;     // a variable this close to a bound is held
constexpr double kStopChange = 0.001;   // an objective change below this ends the refinement
constexpr double kLpTol = 1e-12;        // primal and dual feasibility tolerances
constexpr double kSplitMass = 1e-8;     // pi_0 + pi_1 at least this for the strengthening
constexpr double kSplitMassMin = 1.4901161193847656e-08;  // 2^-26
constexpr double kWeightEdge = 1e-12;   // lambda this close to 0 or 1: no refinement point
constexpr int32_t kMaxSolves = 3;

// Clp's basis codes as the flat interface takes them.
constexpr int kClpRowStatusMax = 5;

struct MemberRow {
    std::vector<std::pair<int32_t, double>> y;  // over all variables, held ones included
    double lambda;
    bool slack;
    double lower, upper;
};

class MembershipLp {
public:
    MembershipLp(const LiftProjectProblem& p, const std::vector<int32_t>& flags) : p_(p), flags_(flags), hat_(p.n) {
        for (int32_t j = 0; j < p.n; ++j)
            hat_[j] = std::fabs(p.vars.lower[j] - p.x[j]) < kNearBound ? p.vars.lower[j] : p.vars.upper[j];
    }

    bool held(int32_t j) const { return flags_[j] == kLiftVarHeld; }
    double hat(int32_t j) const { return hat_[j]; }
    std::vector<MemberRow>& rows() { return rows_; }

    void disjunction(int32_t k, double d) {
        rows_.push_back({{{k, -1.0}}, d, false, 0.0, DBL_MAX});
        rows_.push_back({{{k, -1.0}}, d + 1.0, false, d + 1.0 - p_.x[k], DBL_MAX});
    }

    // The pairs of a row lower <= a.x <= upper with c = a.x*: one equality
    // pair (no s) for an equality, otherwise one pair per finite side. With
    // side 0 or 1 only that side's row of each pair goes into `into`.
    void constraint(const std::vector<int32_t>& cols, const std::vector<double>& a, double c, double lower,
                    double upper, std::vector<MemberRow>* into = nullptr, int side = -1) {
        if (into == nullptr) into = &rows_;
        const double inf = p_.vars.infinity;
        std::vector<std::pair<int32_t, double>> plus, minus;
        double heldPart = 0.0;
        for (size_t e = 0; e < cols.size(); ++e) {
            plus.push_back({cols[e], a[e]});
            minus.push_back({cols[e], -a[e]});
            if (held(cols[e])) heldPart += a[e] * hat(cols[e]);
        }
        auto pair = [&](MemberRow even, MemberRow odd) {
            if (side != 1) into->push_back(std::move(even));
            if (side != 0) into->push_back(std::move(odd));
        };
        if (lower > -inf && upper < inf && lower == upper) {
            pair({plus, heldPart - lower, false, 0.0, 0.0}, {minus, lower - heldPart, false, lower - c, lower - c});
            return;
        }
        if (lower > -inf)
            pair({plus, heldPart - lower, true, 0.0, DBL_MAX}, {minus, lower - heldPart, true, lower - c, DBL_MAX});
        if (upper < inf)
            pair({minus, upper - heldPart, true, 0.0, DBL_MAX}, {plus, heldPart - upper, true, c - upper, DBL_MAX});
    }

    void bounds(int32_t j) {
        const double inf = p_.vars.infinity;
        const std::vector<int32_t> col = {j};
        const std::vector<double> one = {1.0};
        if (p_.vars.lower[j] > -inf) constraint(col, one, p_.x[j], p_.vars.lower[j], inf);
        if (p_.vars.upper[j] < inf) constraint(col, one, p_.x[j], -inf, p_.vars.upper[j]);
    }

    // Rows from `first` on in the engine's row-wise form.
    void rowWise(size_t first, std::vector<int32_t>* starts, std::vector<int32_t>* cols, std::vector<double>* vals,
                 std::vector<double>* lo, std::vector<double>* up) const {
        const int32_t lambdaCol = p_.n, sCol = p_.n + 1;
        starts->assign(1, 0);
        for (size_t r = first; r < rows_.size(); ++r) {
            const MemberRow& row = rows_[r];
            for (const auto& e : row.y) {
                if (held(e.first) || e.second == 0.0) continue;
                cols->push_back(e.first);
                vals->push_back(e.second);
            }
            if (row.lambda != 0.0) {
                cols->push_back(lambdaCol);
                vals->push_back(row.lambda);
            }
            if (row.slack) {
                cols->push_back(sCol);
                vals->push_back(1.0);
            }
            starts->push_back(static_cast<int32_t>(cols->size()));
            lo->push_back(row.lower);
            up->push_back(row.upper);
        }
    }

    // Loads the rows built so far, column-wise.
    bool load(Clp_Simplex* h) const {
        std::vector<int32_t> rs, rc;
        std::vector<double> rv, rlo, rup;
        rowWise(0, &rs, &rc, &rv, &rlo, &rup);
        const int32_t nc = p_.n + 2, nr = static_cast<int32_t>(rows_.size());
        std::vector<int32_t> cs(nc + 1, 0), ri(rc.size());
        std::vector<double> cv(rc.size());
        for (int32_t c : rc) ++cs[c + 1];
        for (int32_t c = 0; c < nc; ++c) cs[c + 1] += cs[c];
        std::vector<int32_t> fill(cs.begin(), cs.end() - 1);
        for (int32_t r = 0; r < nr; ++r) {
            for (int32_t e = rs[r]; e < rs[r + 1]; ++e) {
                ri[fill[rc[e]]] = r;
                cv[fill[rc[e]]++] = rv[e];
            }
        }
        std::vector<double> clo(nc, -DBL_MAX), cup(nc, DBL_MAX), obj(nc, 0.0);
        for (int32_t j = 0; j < p_.n; ++j)
            if (held(j)) clo[j] = cup[j] = 0.0;
        clo[p_.n] = clo[p_.n + 1] = 0.0;
        obj[p_.n + 1] = 1.0;
        return Clp_loadProblem(h, nc, nr, cs.data(), ri.data(), cv.data(), clo.data(), cup.data(), obj.data(),
                               rlo.data(), rup.data()) == 0;
    }

    void append(Clp_Simplex* h, size_t first) const {
        std::vector<int32_t> rs, rc;
        std::vector<double> rv, rlo, rup;
        rowWise(first, &rs, &rc, &rv, &rlo, &rup);
        Clp_addRows(h, static_cast<int>(rlo.size()), rlo.data(), rup.data(), rs.data(), rc.data(), rv.data());
    }

private:
    const LiftProjectProblem& p_;
    const std::vector<int32_t>& flags_;
    std::vector<double> hat_;
    std::vector<MemberRow> rows_;
};

// alpha.x <= beta from the row duals: alpha from the odd (side-1) rows,
// the even rows' combination alpha0 for the lifting and the strengthening.
void cutFromDuals(const LiftProjectProblem& p, MembershipLp& lp, int32_t k, double d, const double* pi,
                  std::vector<double>* alpha, double* beta) {
    const int32_t n = p.n;
    const std::vector<MemberRow>& rows = lp.rows();
    std::vector<double> a0(n, 0.0), a1(n, 0.0);
    double b = -pi[1] * (d + 1.0);
    for (size_t r = 2; r < rows.size(); ++r) {
        const bool odd = (r % 2) == 1;
        for (const auto& e : rows[r].y) {
            if (odd) a1[e.first] += pi[r] * e.second;
            else a0[e.first] -= pi[r] * e.second;
        }
        if (odd) b -= pi[r] * rows[r].lambda;
    }
    a1[k] -= pi[1];
    const double mass = pi[0] + pi[1];
    const bool strengthen = mass > kSplitMass && std::fabs(mass) > kSplitMassMin;
    alpha->assign(n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        // Coefficients of the nonnegative variable z_j: x_j - l_j at the
        // lower bound, u_j - x_j (complemented) at the upper bound.
        const bool heldVar = lp.held(j);
        const bool atUpper = heldVar && !(std::fabs(p.vars.lower[j] - p.x[j]) < kNearBound);
        const double sign = atUpper ? -1.0 : 1.0;
        const double z0 = sign * a0[j];
        double z = heldVar ? std::fmin(z0, sign * a1[j]) : a1[j];
        const int32_t t = p.vars.types[j];
        if (strengthen && j != k && (t == 1 || t == 2)) {
            const double m = (z - z0) / mass;
            z = std::fmax(z0 + std::floor(m) * pi[0], z - std::ceil(m) * pi[1]);
        }
        if (heldVar) b += z * lp.hat(j) * sign;
        (*alpha)[j] = sign * z;
    }
    *beta = b;
}

// Solver failures and the two refinement points.
int32_t evaluateAt(const LiftProjectProblem& p, std::vector<double>* point, std::vector<LiftProjectRow>* rows) {
    if (p.evaluate(p.evalUser, point->data(), rows) == 0) return 0;
    // Once more inside the bounds; a second failure ends the refinement.
    for (int32_t j = 0; j < p.n; ++j) {
        double& v = (*point)[j];
        if (!std::isfinite(v)) v = 0.0;
        v = std::fmin(std::fmax(v, p.vars.lower[j]), p.vars.upper[j]);
    }
    return p.evaluate(p.evalUser, point->data(), rows);
}

// The outer-approximation rows of the convex rows at p0 (side 0) and p1
// (side 1); false when an evaluation failed twice.
bool addOuterApproximation(const LiftProjectProblem& p, MembershipLp& lp, const double* y, double lambda) {
    std::vector<double> p0(p.n), p1(p.n);
    for (int32_t j = 0; j < p.n; ++j) {
        // A held variable's copy is fixed at 0: both sides sit at its bound.
        p0[j] = lp.held(j) ? lp.hat(j) : y[j] / lambda;
        p1[j] = lp.held(j) ? lp.hat(j) : (p.x[j] - y[j]) / (1.0 - lambda);
    }
    std::vector<LiftProjectRow> at0 = p.rows, at1 = p.rows;
    if (evaluateAt(p, &p0, &at0) != 0 || evaluateAt(p, &p1, &at1) != 0) return false;
    const double inf = p.vars.infinity;
    for (size_t i = 0; i < p.rows.size(); ++i) {
        if (p.rows[i].flag != kLiftRowConvex) continue;
        // g(q) + grad(q).(x - q) bounded like g: the bounds shift by
        // grad(q).q - g(q); the side-1 row's c is the linearisation at x*.
        std::vector<MemberRow> sides[2];
        for (int side = 0; side < 2; ++side) {
            const LiftProjectRow& r = side == 0 ? at0[i] : at1[i];
            const std::vector<double>& q = side == 0 ? p0 : p1;
            double shift = -r.value, cx = 0.0;
            for (size_t e = 0; e < r.cols.size(); ++e) {
                shift += r.grad[e] * q[r.cols[e]];
                cx += r.grad[e] * p.x[r.cols[e]];
            }
            const double lower = r.lower > -inf ? r.lower + shift : -inf;
            const double upper = r.upper < inf ? r.upper + shift : inf;
            lp.constraint(r.cols, r.grad, cx, lower, upper, &sides[side], side);
        }
        for (size_t t = 0; t < sides[0].size() && t < sides[1].size(); ++t) {
            lp.rows().push_back(sides[0][t]);
            lp.rows().push_back(sides[1][t]);
        }
    }
    return true;
}

}  // namespace

int32_t liftProjectVarFlags(const LiftProjectProblem& p, std::vector<int32_t>* flags) {
    flags->assign(p.n, kLiftVarHeld);
    int32_t candidates = 0;
    for (int32_t j = 0; j < p.n; ++j) {
        const double v = p.x[j];
        const int32_t t = p.vars.types[j];
        if ((t == 1 || t == 2) && std::fabs(v - std::floor(v)) > kNearBound && std::fabs(v - std::ceil(v)) > kNearBound) {
            (*flags)[j] = kLiftVarCandidate;
            ++candidates;
        } else if (std::fabs(v - p.vars.lower[j]) > kNearBound && std::fabs(v - p.vars.upper[j]) > kNearBound) {
            (*flags)[j] = kLiftVarFree;
        }
    }
    return candidates;
}

int32_t CUTSliftProjectLp(const LiftProjectProblem& p, int32_t k, double d, const std::vector<int32_t>& varFlags,
                          std::vector<int32_t>* warm, DenseCuts* out) {
    MembershipLp lp(p, varFlags);
    lp.disjunction(k, d);
    for (const LiftProjectRow& r : p.rows)
        if (r.flag == kLiftRowLinear) lp.constraint(r.cols, r.grad, r.value, r.lower, r.upper);
    for (int32_t j = 0; j < p.n; ++j)
        if (!lp.held(j)) lp.bounds(j);
    bool convexRows = false;
    for (const LiftProjectRow& r : p.rows) convexRows = convexRows || r.flag == kLiftRowConvex;

    Clp_Simplex* h = Clp_newModel();
    if (h == nullptr) return 1;
    struct Release {
        Clp_Simplex* h;
        ~Release() { Clp_deleteModel(h); }
    } release{h};
    if (!lp.load(h)) return 1;
    const int32_t firstRows = static_cast<int32_t>(lp.rows().size());

    double previous = 0.0;
    for (int32_t v = 1;; ++v) {
        Clp_setMaximumSeconds(h, std::fmax(0.01, p.timeLimit));
        Clp_setLogLevel(h, -1);
        Clp_setPrimalTolerance(h, kLpTol);
        Clp_setDualTolerance(h, kLpTol);
        if (v == 1 && warm->size() == static_cast<size_t>(firstRows))
            for (int32_t r = 0; r < firstRows; ++r)
                if ((*warm)[r] >= 0 && (*warm)[r] <= kClpRowStatusMax) Clp_setRowStatus(h, r, (*warm)[r]);
        if ((v == 1 ? Clp_initialDualSolve(h) : Clp_dual(h, 0)) != 0) return 1;
        const double objective = Clp_objectiveValue(h);
        const double change = v == 1 ? DBL_MAX : objective - previous;
        previous = objective;
        const double* col = Clp_primalColumnSolution(h);
        const std::vector<double> y(col, col + p.n);
        const double lambda = col[p.n];

        std::vector<double> alpha;
        double beta = 0.0;
        cutFromDuals(p, lp, k, d, Clp_dualRowSolution(h), &alpha, &beta);
        const bool weightInside = lambda > kWeightEdge && 1.0 - lambda > kWeightEdge;
        bool done = v >= kMaxSolves || change < kStopChange || !convexRows || p.evaluate == nullptr || !weightInside;
        if (!done) {
            if (v == 1) {
                warm->resize(firstRows);
                for (int32_t r = 0; r < firstRows; ++r) (*warm)[r] = Clp_getRowStatus(h, r);
            }
            const size_t before = lp.rows().size();
            if (addOuterApproximation(p, lp, y.data(), lambda)) lp.append(h, before);
            else done = true;
        }
        if (done) {
            cutsDropTinyCoefs(p.vars, p.n, alpha.data(), &beta);
            out->numCols = p.n;
            out->coefs.insert(out->coefs.end(), alpha.begin(), alpha.end());
            out->rhs.push_back(beta);
            return 0;
        }
    }
}

int32_t liftProjectCuts(const LiftProjectProblem& p, DenseCuts* out) {
    std::vector<int32_t> flags;
    if (liftProjectVarFlags(p, &flags) == 0) return kLiftNoCandidate;
    bool anyRow = false;
    for (const LiftProjectRow& r : p.rows) anyRow = anyRow || r.flag != kLiftRowUnused;
    if (!anyRow) return kLiftNoRow;
    std::vector<int32_t> warm;
    const int32_t before = out->count();
    for (int32_t k = 0; k < p.n; ++k) {
        if (flags[k] != kLiftVarCandidate) continue;
        const double d = p.vars.types[k] == 2 ? 0.0 : std::floor(p.x[k]);
        if (CUTSliftProjectLp(p, k, d, flags, &warm, out) != 0)
            // The cuts made so far are valid: they are kept and handed over.
            return out->count() > before ? kLiftDone : kLiftEngineFailed;
    }
    return kLiftDone;
}

}  // namespace quarix

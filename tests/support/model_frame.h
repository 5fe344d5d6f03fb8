// What the model builders share: one evaluator per callback record that
// fills whatever a request asks for, the record description that registers
// it, and the steps that add variables and constraints with their bounds.
#pragma once

#include <cfloat>
#include <vector>

#include "quarix.h"

namespace qxmodels {
namespace frame {

constexpr double kInf = DBL_MAX;  // a free side of a bound

// The outputs of one evaluation at x; those the request does not ask for
// are null. Values and derivatives go in the order of the record's lists and
// patterns. The Hessian is sigma times that of the objective plus the sum of
// lambda[c] times that of each constraint c of the record; lambda is indexed
// by the model's constraint numbers.
struct Eval {
    const double* x;
    double* obj;
    double* c;
    double* grad;
    double* jac;
    double sigma;
    const double* lambda;
    double* hess;
    double* rsd;
    double* rsdJac;
};
using Evaluator = void (*)(const Eval& e);

// One callback record: the objective (evalObj) and constraints, or the
// residuals, it covers, its patterns and its evaluator. Jacobian rows are
// constraint (or residual) numbers. No Hessian pattern: no Hessian callback.
// Records are static and read-only: they serve every context and thread.
struct Record {
    bool evalObj;
    bool residuals;
    std::vector<int> rows;
    std::vector<int> gradVars;
    std::vector<int> jacRows;
    std::vector<int> jacVars;
    std::vector<int> hess1;
    std::vector<int> hess2;
    Evaluator eval;
};

// Collects the first failing code of a sequence of interface calls. After a
// failure the context is in its error state and refuses later calls
// silently, so the sequence may simply go on.
class Steps {
public:
    Steps& operator<<(int rc) {
        if (rc_ == 0 && rc != 0) rc_ = rc;
        return *this;
    }
    int rc() const { return rc_; }
private:
    int rc_ = 0;
};

// -515 unless the context is valid and has no variables yet.
int requireFresh(QX_context* qc);
// Adds x0.size() variables with their start values and the finite sides of
// lo and up (empty: free).
int addVars(QX_context* qc, const std::vector<double>& x0, const std::vector<double>& lo = {},
            const std::vector<double>& up = {});
// Adds lo.size() constraints lo <= c <= up (equal sides: an equality).
int addCons(QX_context* qc, const std::vector<double>& lo, const std::vector<double>& up);
// Registers the record with its patterns, evaluator and user pointer.
int addRecord(QX_context* qc, const Record& rec);

}  // namespace frame
}  // namespace qxmodels

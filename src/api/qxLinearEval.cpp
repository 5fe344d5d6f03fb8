// The linear parts of every evaluation: objective and constraint values,
// the objective gradient and the Jacobian values, residuals and the
// residual Jacobian. Each adds to what the callbacks have put into the
// arrays; the Jacobian values go to the merged positions of the terms.
#include "api/api.h"
#include "api/model.h"

namespace quarix {

void evalLinStructValues(const QX_linStruct* rec, const double* x, double* obj, double* c) {
    if (obj != nullptr) {
        double sum = 0.0;
        for (int64_t k = 0; k < rec->objNnz; ++k) sum += rec->objCoefs[k] * x[rec->objIndexVars[k]];
        *obj += sum;
    }
    if (c != nullptr)
        for (int64_t k = 0; k < rec->conNnz; ++k) c[rec->conIndexCons[k]] += x[rec->conIndexVars[k]] * rec->conCoefs[k];
}

void evalLinStructGrads(const QX_linStruct* rec, const double* /*x*/, double* objGrad, double* jacValues,
                        bool storeJac) {
    if (objGrad != nullptr)
        for (int64_t k = 0; k < rec->objNnz; ++k) objGrad[rec->objIndexVars[k]] += rec->objCoefs[k];
    if (jacValues == nullptr) return;
    if (storeJac)
        for (int64_t k = 0; k < rec->conNnz; ++k) jacValues[rec->conJacPos[k]] = 0.0 + rec->conCoefs[k];
    else
        for (int64_t k = 0; k < rec->conNnz; ++k) jacValues[rec->conJacPos[k]] += rec->conCoefs[k];
}

void evalLinStructRsds(const QX_linStruct* rec, const double* x, double* r) {
    if (r == nullptr) return;
    for (int64_t k = 0; k < rec->rsdNnz; ++k) r[rec->rsdIndexRsds[k]] += x[rec->rsdIndexVars[k]] * rec->rsdCoefs[k];
}

void evalLinStructRsdJac(const QX_linStruct* rec, const double* /*x*/, double* rsdJacValues) {
    if (rsdJacValues == nullptr) return;
    for (int64_t k = 0; k < rec->rsdNnz; ++k) rsdJacValues[rec->rsdJacPos[k]] += rec->rsdCoefs[k];
}

}  // namespace quarix

// Pieces of the direct primal-dual step shared by its files: the factorisation
// with inertia control, the corrector right-hand sides and loop, the search
// over the centring parameter and the quality of a trial step.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// Barrier-parameter rules as the direct step reads them.
enum DirectMuRule : int32_t {
    kDirRuleMonotone = 1,
    kDirRuleAdaptive = 2,
    kDirRuleProbing = 3,
    kDirRuleDampMpc = 4,
    kDirRuleFullMpc = 5,
    kDirRuleQuality = 6
};

// Ends the solve with an internal error: the step needs an operation this
// build does not have (the dense road).
[[noreturn]] void directStepUnavailable(QX_context* ctx, const char* what);

// Writes to the direct-step debug file when debug is 1 and outlev > 0.
void directDebug(QX_context* ctx, const char* fmt, ...);
// The direct-step debug file is open: its rows are worth their norms.
bool directDebugOpen(const QX_context* ctx);
// Writes to the summary debug file when debug is 1 and outlev > 0.
void directSummaryDebug(QX_context* ctx, const char* text);

// Number of negative eigenvalues the KKT matrix of the current form has.
int32_t expectedNegatives(const QX_context* ctx);
// Factorisation with inertia control. 1 when the step goes on with the
// factors, 0 when it is rejected ("REJ_INERT").
int32_t directStepFactor(QX_context* ctx);

// The cone part of a corrector right-hand side (the rows of the cone
// entries of rhs); clears stop when a cone is pulled back.
void coneCorrectorRhs(QX_context* ctx, bool higherOrder, bool products, int32_t muRule, double mu, double alphaP,
                      double alphaD, const double* x, const double* lambda, const double* d, const double* dLambda, double* rhs,
                      int32_t* stop);

// Solves the factored KKT system for rhs (destroyed) into (dOut, dLambdaOut),
// with the work vectors of directSolveRhs; rhs is that buffer, taken after
// the last factorisation.
void directSolve(QX_context* ctx, double* rhs, double* dOut, double* dLambdaOut);
// Sets the components of the fixed variables whose bounds are always kept to 0.
void zeroFixedHonoured(QX_context* ctx, double* d);
// Step lengths of (d, dLambda) with fraction tau into the recorded fields.
void directStepLengths(QX_context* ctx, const double* d, const double* dLambda, double tau);

void rhs2ndsystem(QX_context* ctx, int32_t correctorIndex, int32_t forced, int32_t nVars, int32_t nCons,
                  int32_t nPrimal, int32_t nRows, int32_t nSlacks, int32_t nFixed, int32_t nEq, const double* x,
                  const double* lambda, const double* d, const double* dLambda, double* rhs, int32_t muRule,
                  double mu, double alphaP, double alphaD, int32_t* stop);

// Quality of the trial step (alphaP, alphaD) along (d, dLambda) of the work
// state; smaller is better. stepOnly: 1 - min(alphaP, alphaD).
double barrierQualityFunction(QX_context* ctx, int32_t stepOnly, double* pinf, double* dinf, double* compl_,
                              double alphaP, double alphaD, double* centrality);

// Outcome of the corrector loop.
enum CorrectorOutcome : int32_t { kCorrDone = 0, kCorrSigmaSearch = 1, kCorrFallback = 2 };
// The slack limits of the accepted combination with fraction tau, and the
// slacks' fractions in slackStepFraction, as barrierStepLengths takes them,
// where the solve that formed it took them (known; never with cones).
struct FinalStepLimits {
    bool known = false;
    double tau = 1.0, alphaP = 1.0, alphaD = 1.0;
};
// The corrector loop on the predictor in d/dLambda (dPred kept). Leaves the
// accepted combination in d/dLambda, the last corrector solve in
// dCorr/dLambdaCorr when the search follows, and the number of solves in
// *corrCount. complSum is the sum of the complementarity products at the
// current point. The last solve the loop can make takes the combination's
// final limits with the barrier's fraction into *finalLimits where it can.
int32_t directCorrectors(QX_context* ctx, int32_t forced, double complSum, int32_t* corrCount,
                         FinalStepLimits* finalLimits);
// Search over the centring parameter along dPred + sigma dCen; leaves the
// best direction in d/dLambda with its step lengths, muDyn and tau.
void directSigmaSearch(QX_context* ctx, const double* dPred, const double* dLambdaPred, const double* dCen,
                       const double* dLambdaCen, int32_t fallback);

}  // namespace quarix

// The modified model of mip_intvar_strategy: its record, the build of the
// copy in a sub-context of kind 6 and the release. Variables and rows are
// only appended, so the caller's indices keep their meaning in the copy.
#include "minlp/minlp_modified_model.h"

#include <algorithm>
#include <vector>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "context/problem.h"
#include "quarix.h"

namespace quarix {

namespace {

// MODELbuild counts the p binaries to be paired, sizes the copy, creates the sub-context, copies
// the caller into it and then loads the changes. The k-th paired binary has its partner at column
// n + k, and the rows, start values and pairs depend on that numbering. Variables must be added
// before the arrays of length n + p are set, and rows before their multipliers. The size record is
// also the sub-context's callback data, so it has to outlive that context.
constexpr int32_t kStrategyRelax = 1;
constexpr int32_t kStrategyMpec = 2;

// Without a type array no variable counts as binary or integer.
bool isBinary(const QX_context* ctx, int32_t j) {
    return ctx->prob.xTypes != nullptr && ctx->prob.xTypes[j] == QX_VARTYPE_BINARY;
}

bool isIntegerOrBinary(const QX_context* ctx, int32_t j) {
    const int32_t* t = ctx->prob.xTypes;
    return t != nullptr && (t[j] == QX_VARTYPE_INTEGER || t[j] == QX_VARTYPE_BINARY);
}

// Pairing works only for binaries: with x + y = 1 and one of the two at zero, x can only be 0 or
// 1. A general integer variable under the mpec strategy therefore stays integer.
int32_t actionOf(const QX_context* ctx, int32_t j) {
    if (!isIntegerOrBinary(ctx, j)) return kModelKept;
    const int32_t s = MODELeffectiveStrategy(ctx, j);
    if (s == kStrategyRelax) return kModelRelaxed;
    if (s == kStrategyMpec && isBinary(ctx, j)) return kModelComplementarity;
    return kModelKept;
}

// The inner solve runs on the copy's options: no second modification, no
// data check, and the caller's mixed-integer time limits bound it.
void overrideOptions(const QX_context* caller, QX_context* mod) {
    const QxOptions& c = caller->opt;
    QxOptions& o = mod->opt;
    o.mip_intvar_strategy = 0;
    o.datacheck = 0;
    // The tighter limit wins: 100 seconds with a mixed-integer limit of 30 gives 30.
    o.maxtimecpu = std::min(c.maxtimecpu, c.mip_maxtimecpu);
    o.maxtime_real = std::min(c.maxtime_real, c.mip_maxtimereal);
    o.ms_maxtime_cpu = std::min(c.ms_maxtime_cpu, c.mip_maxtimecpu);
    o.ms_maxtime_real = std::min(c.ms_maxtime_real, c.mip_maxtimereal);
    // The per-variable strategies came with the copy; they are applied.
    freeIntArray(&mod->api.xStrategies);
    // The actions are chosen from the caller's strategies, so clearing the copy's does not affect
    // them.
    mod->api.numRelaxStrategies = mod->api.numMpecStrategies = 0;
}

void reportChanges(QX_context* caller, int32_t relaxed, int32_t pairs) {
    if (relaxed + pairs == 0) return;
    logPrintf(caller, "\nModel with integer variables has been modified.\n");
    // Only the global option is named. When per-variable strategies alone caused the changes, just
    // the counts are logged.
    const int32_t option = caller->opt.mip_intvar_strategy;
    if (option == kStrategyRelax) logPrintf(caller, "Option 'mip_intvar_strategy' is set to 'relax'.\n");
    if (option == kStrategyMpec) logPrintf(caller, "Option 'mip_intvar_strategy' is set to 'mpec'.\n");
    if (relaxed == 1) logPrintf(caller, "Relaxing %d integer variable.\n", relaxed);
    if (relaxed > 1) logPrintf(caller, "Relaxing %d integer variables.\n", relaxed);
    if (pairs == 1) logPrintf(caller, "Transforming %d binary variable to a complementarity constraint.\n", pairs);
    if (pairs > 1) logPrintf(caller, "Transforming %d binary variables to complementarity constraints.\n", pairs);
}

// The arrays the model calls take, in the modified sizes.
struct ModifiedArrays {
    std::vector<int> types;
    std::vector<double> lo, up;
    std::vector<double> x0;      // empty: no start point given
    std::vector<double> duals;   // empty: no multipliers given
    std::vector<int> pairBinary; // the k-th transformed binary
};

ModifiedArrays modifiedArrays(const QX_context* caller, const MINLPmodel* model, int32_t p) {
    const QxProblemData& c = caller->prob;
    const int32_t n = c.numVars, m = c.numCons;
    ModifiedArrays a;
    // The fill values are those of the p new variables: continuous, between 0 and 1. The loop
    // overwrites the first n entries with the caller's data.
    a.types.assign(size_t(n) + size_t(p), QX_VARTYPE_CONTINUOUS);
    a.lo.assign(size_t(n) + size_t(p), 0.0);
    a.up.assign(size_t(n) + size_t(p), 1.0);
    for (int32_t j = 0; j < n; ++j) {
        a.types[size_t(j)] = model->action[j] == kModelKept && c.xTypes != nullptr ? c.xTypes[j] : 0;
        a.lo[size_t(j)] = c.xLoBnds[j];
        a.up[size_t(j)] = c.xUpBnds[j];
        // The order of this list fixes k: with n = 5 and binaries 1 and 4 paired, their partners
        // are columns 5 and 6.
        if (model->action[j] == kModelComplementarity) a.pairBinary.push_back(j);
    }
    if (caller->noInitialPoint == 0) {
        a.x0.assign(c.x, c.x + n);
        // Starting the partner at 1 - x makes the new row hold at the start point: x = 0.3 gives y
        // = 0.7.
        for (const int j : a.pairBinary) a.x0.push_back(1.0 - c.x[j]);
    }
    // The solver's layout: constraint multipliers, then bound multipliers.
    if (caller->noInitialMultipliers == 0 && c.lambda != nullptr) {
        // With m = 2, p = 1 and n = 3 there are 7 entries: constraint multipliers at 0 and 1, the
        // new row at 2, bound multipliers at 3 to 5 and the new variable at 6. The new ones stay
        // zero.
        a.duals.assign(size_t(m) + size_t(p) + size_t(n) + size_t(p), 0.0);
        std::copy(c.lambda, c.lambda + m, a.duals.begin());
        std::copy(c.lambda + m, c.lambda + m + n, a.duals.begin() + m + p);
    }
    return a;
}

// The new rows x_j + y_k = 1 with their two nonzeros (column j, then n + k).
int addPairRows(QX_context* mod, int32_t n, const std::vector<int>& binaries) {
    const int p = int(binaries.size());
    std::vector<int> rows(size_t(p), 0);
    if (QX_add_cons(mod, p, rows.data()) != 0) return QX_RC_INTERNAL_ERROR;
    // One vector serves three calls: p entries for each side of the bounds, which makes the rows
    // equalities, and 2p entries as coefficients.
    const std::vector<double> ones(size_t(2 * p), 1.0);
    if (QX_set_con_lobnds(mod, p, rows.data(), ones.data()) != 0) return QX_RC_INTERNAL_ERROR;
    if (QX_set_con_upbnds(mod, p, rows.data(), ones.data()) != 0) return QX_RC_INTERNAL_ERROR;
    std::vector<int> jRows, jCols;
    for (int k = 0; k < p; ++k) {
        // For binary 1 and n = 5, the first new row r gets the entries (r, 1) and (r, 5).
        jRows.insert(jRows.end(), {rows[size_t(k)], rows[size_t(k)]});
        jCols.insert(jCols.end(), {binaries[size_t(k)], n + k});
    }
    if (QX_add_con_linear_struct(mod, 2 * int64_t(p), jRows.data(), jCols.data(), ones.data()) != 0)
        return QX_RC_INTERNAL_ERROR;
    return 0;
}

int loadModel(QX_context* mod, int32_t n, int32_t m, const ModifiedArrays& a) {
    const int p = int(a.pairBinary.size());
    std::vector<int> added(size_t(p), 0);
    // The indices returned in added are not used again; later steps count on the new variables
    // taking columns n to n + p - 1.
    if (p > 0 && QX_add_vars(mod, p, added.data()) != 0) return QX_RC_INTERNAL_ERROR;
    if (QX_set_var_lobnds_all(mod, a.lo.data()) != 0) return QX_RC_INTERNAL_ERROR;
    if (QX_set_var_upbnds_all(mod, a.up.data()) != 0) return QX_RC_INTERNAL_ERROR;
    if (QX_set_var_types_all(mod, a.types.data()) != 0) return QX_RC_INTERNAL_ERROR;
    if (p > 0 && addPairRows(mod, n, a.pairBinary) != 0) return QX_RC_INTERNAL_ERROR;
    if (!a.x0.empty() && QX_set_var_primal_init_values_all(mod, a.x0.data()) != 0) return QX_RC_INTERNAL_ERROR;
    if (!a.duals.empty()) {
        if (QX_set_con_dual_init_values_all(mod, a.duals.data()) != 0) return QX_RC_INTERNAL_ERROR;
        // Bound multipliers start after all m + p constraint multipliers, not after the caller's
        // m.
        if (QX_set_var_dual_init_values_all(mod, a.duals.data() + m + p) != 0) return QX_RC_INTERNAL_ERROR;
    }
    return 0;
}

// The caller's pairs came with the copy of the model (adding them again
// would be refused as a variable in two pairs): only the new pairs follow.
int addPairs(QX_context* mod, int32_t n, const std::vector<int>& binaries) {
    if (binaries.empty()) return 0;
    std::vector<int> partners(binaries.size());
    for (size_t k = 0; k < binaries.size(); ++k) partners[k] = n + int(k);
    const int rc = QXL_addcompcons(mod, int(binaries.size()), binaries.data(), partners.data());
    // Running out of memory keeps its own code for the caller; other failures become an internal
    // error.
    if (rc == 0 || rc == QX_RC_OUT_OF_MEMORY) return rc;
    return QX_RC_INTERNAL_ERROR;
}

// The caller's linear-variable flags extended with 1 for the new variables,
// and the new variables marked as appearing linearly.
int markLinear(const QX_context* caller, QX_context* mod, int32_t p) {
    const QxProblemData& c = caller->prob;
    const int32_t n = c.numVars;
    if (c.varPropertiesGiven) {
        std::vector<int> flags;
        if (c.varProperties != nullptr) {
            flags.assign(c.varProperties, c.varProperties + n);
            flags.resize(size_t(n) + size_t(p), 1);
        }
        // Flags that were given as a null array are passed on as null.
        if (QXL_set_linearvars(mod, flags.empty() ? nullptr : flags.data()) != 0) return QX_RC_INTERNAL_ERROR;
    }
    // The partners are linear by construction: apart from their complementarity pair they appear
    // only in the row x + y = 1.
    for (int32_t k = 0; k < p; ++k) markLinearVar(mod, n + k, 1);
    return 0;
}

}  // namespace

// A negative entry means not set and falls through to the next source: legacy -1, public 2 and
// option 1 give 2.
int32_t MODELeffectiveStrategy(const QX_context* ctx, int32_t j) {
    // The legacy setter's array, then the public interface's.
    if (const int32_t* s = ctx->mip.intvarStrategy; s != nullptr && s[j] >= 0) return s[j];
    if (const int32_t* s = ctx->api.xStrategies; s != nullptr && s[j] >= 0) return s[j];
    return ctx->opt.mip_intvar_strategy;
}

int MODELputsForward(const char* text, void* sizes) {
    const MINLPmodelSizes* s = static_cast<const MINLPmodelSizes*>(sizes);
    if (s != nullptr && s->caller != nullptr && text != nullptr) logPrintf(s->caller, "%s", text);
    return 0;
}

MINLPmodel* MODELcreate(QX_context* caller) {
    MINLPmodel* model = nullptr;
    allocBytes(caller, reinterpret_cast<void**>(&model), int64_t(sizeof(MINLPmodel)));
    model->caller = caller;
    return model;
}

// A failed build releases nothing itself. Whatever was created stays in the record, and the caller
// must still run MODELfree and then MODELdestroy.
int MODELbuild(QX_context* caller, MINLPmodel* model) {
    const QxProblemData& c = caller->prob;
    const int32_t n = c.numVars, m = c.numCons;
    int32_t p = 0;
    // This is the same condition under which actionOf chooses a pair, so p must equal the length
    // of pairBinary. Change both together, or the sizes and the loaded arrays disagree.
    for (int32_t j = 0; j < n; ++j)
        if (isBinary(caller, j) && MODELeffectiveStrategy(caller, j) == kStrategyMpec) ++p;

    allocBytes(caller, reinterpret_cast<void**>(&model->sizes), int64_t(sizeof(MINLPmodelSizes)));
    MINLPmodelSizes* s = model->sizes;
    *s = MINLPmodelSizes{n, m, c.jacNnz, c.hessNnz, nullptr, n + p, m + p, c.jacNnz + 2 * int64_t(p), c.hessNnz,
                         caller, nullptr};
    QX_context* mod = newSubContext(caller, MODELputsForward, s, s, kCreatorModifiedModel);
    if (mod == nullptr) return QX_RC_INTERNAL_ERROR;
    // Stored at once, so that MODELfree finds the sub-context if a later step fails.
    model->modified = s->modified = mod;

    // The options come with the copy, the mixed-integer ones with them.
    copyContextForSubSolve(caller, mod, 1, 0);
    // This has to follow the copy, which brings the caller's options with it.
    overrideOptions(caller, mod);

    allocIntArray(mod, &model->action, n);
    int32_t relaxed = 0, pairs = 0;
    for (int32_t j = 0; j < n; ++j) {
        model->action[j] = actionOf(caller, j);
        if (model->action[j] == kModelRelaxed) ++relaxed;
        if (model->action[j] == kModelComplementarity) ++pairs;
    }
    reportChanges(caller, relaxed, pairs);

    const ModifiedArrays a = modifiedArrays(caller, model, p);
    if (loadModel(mod, n, m, a) != 0) return QX_RC_INTERNAL_ERROR;
    // The pairs refer to the partner columns, which exist only after loadModel.
    if (const int rc = addPairs(mod, n, a.pairBinary); rc != 0) return rc;
    if (markLinear(caller, mod, p) != 0) return QX_RC_INTERNAL_ERROR;
    s->caller = caller;
    return 0;
}

void MODELfree(MINLPmodel* model) {
    if (model == nullptr) return;
    // The context goes before the size record, because its output callback still points at that
    // record.
    if (model->modified != nullptr) QX_free(&model->modified);
    if (model->sizes != nullptr) {
        model->sizes->modified = nullptr;
        void* raw = model->sizes;
        freeBytes(&raw);
        model->sizes = nullptr;
    }
    freeIntArray(&model->action);
}

// Frees the record alone. MODELfree must run first, or the context, sizes and action array it
// points to can no longer be reached.
void MODELdestroy(MINLPmodel** model) {
    if (model == nullptr || *model == nullptr) return;
    QX_context* caller = (*model)->caller;
    // The caller's reference is cleared only if it still points to this record, so another model
    // registered since is left in place.
    if (caller != nullptr && caller->mip.modifiedModel == *model) caller->mip.modifiedModel = nullptr;
    void* raw = *model;
    freeBytes(&raw);
    *model = nullptr;
}

}  // namespace quarix

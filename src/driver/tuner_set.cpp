// The tuner's tuned set and its combinations: the default set built from
// the model and the options, the overflow test, the value of each tuned
// option in combination k and the child's options for it.
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

#include "context/context.h"
#include "driver/tuner_run.h"
#include "params/option_values.h"
#include "quarix.h"

namespace quarix {

namespace {

// Numbers the combinations of the tuned options and turns a number back into option values on a
// child. Each entry's stride is the product of the value counts before it, so a combination k
// reads as a mixed-radix number whose first entry changes fastest. tunerBuildSet must succeed
// first: it fixes the set, the statistics tables and the number of combinations in the run.
// tunerApplyCombination then only reads that set and writes to the child, asking
// tunerOptionApplied which values matter for the algorithm at hand.
constexpr double kMachineEpsilon = 2.220446049250313e-16;

// The tuned set's combinations saturate at INT64_MAX (LONG_MAX), which no
// product of counts of at most 100 values equals: it stands for a product
// past LONG_MAX.
constexpr int64_t kTooManyCombinations = INT64_MAX;

// Tests by division before multiplying, so the signed product never overflows. b must be at least
// 1. A saturated a stays saturated: b = 1 returns it unchanged and a larger b takes the first
// branch.
int64_t multiplyCounts(int64_t a, int64_t b) {
    if (a > INT64_MAX / b) return kTooManyCombinations;
    return a * b;
}

// The set must start with numCombinations = 1. The stride is taken before the product grows:
// entries of 2 and then 3 values get strides 1 and 2 and leave 6 combinations.
void append(QxTunerLists& set, const char* name, int type, std::initializer_list<double> values) {
    QxTunerEntry& e = set.entries[set.numEntries++];
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.type = type;
    e.valueCount = 0;
    for (double v : values) e.values[e.valueCount++] = v;
    e.stride = set.numCombinations;
    if (e.valueCount > set.maxValueCount) set.maxValueCount = static_cast<int32_t>(e.valueCount);
    set.numCombinations = multiplyCounts(set.numCombinations, e.valueCount);
}

// A step within machine epsilon of 0 counts as not chosen by the user, and only then is it tuned.
bool zeroStep(const QxOptions& o) { return std::fabs(o.findiff_relstepsize) <= kMachineEpsilon; }
bool differences(const QxOptions& o) { return o.gradopt == kGradoptForward || o.gradopt == kGradoptCentral; }

// Most options join the set only while they still hold their automatic or default setting, so a
// user's explicit choice is not tuned over.
void buildContinuousSet(QX_context* ctx, QxTunerLists& set) {
    const QxOptions& o = ctx->opt;
    const int32_t alg = o.algorithm;
    const bool autoDirectOrMulti = alg == kAlgAuto || alg == kAlgDirect || alg == kAlgMulti;
    const bool barrier = algorithmBarrier(alg);
    if (ctx->inUse.bar_directinterval == 10 && autoDirectOrMulti) append(set, "bar_directinterval", 1, {0, 10});
    if (o.bar_murule == 0) {
        if (autoDirectOrMulti) append(set, "bar_murule", 1, {1, 4, 5});
        else if (alg == kAlgCg) append(set, "bar_murule", 1, {1, 2});
    }
    if (o.bar_feasible == 0 && barrier) append(set, "bar_feasible", 1, {0, 1, 2});
    if (barrier && o.bar_penaltycons == -1) append(set, "bar_penaltycons", 1, {0, 2});
    if (barrier && o.bar_switchrule == -1) append(set, "bar_switchrule", 1, {0, 2});
    if (o.linsolver == kLinsolverAuto || o.linsolver == kLinsolverInternal) append(set, "linsolver", 1, {2, 4, 5, 6});
    if (o.honorbnds == kHonorbndsInitpt && barrier) append(set, "honorbnds", 1, {0, 1, 2});
    if (differences(o) && zeroStep(o)) append(set, "findiff_relstepsize", 2, {0.0, 0.001});
    // The algorithm has to be appended last, because algorithmLast makes tunerApplyCombination
    // read it from the final entry. With the largest stride it also changes slowest, which keeps
    // the combinations of one algorithm together. A fixed algorithm still gets an entry, with a
    // single value.
    if (alg == kAlgAuto || alg == kAlgMulti) append(set, "algorithm", 1, {1, 2, 3, 4});
    else append(set, "algorithm", 1, {static_cast<double>(alg == kAlgCg || algorithmActiveSet(alg) ? alg : 1)});
    set.algorithmLast = 1;
}

// May append nothing, which leaves one combination. algorithmLast stays 0 here, so the child keeps
// the algorithm it was prepared with.
void buildMipSet(QX_context* ctx, QxTunerLists& set) {
    const QxOptions& o = ctx->opt;
    if (o.mip_clique == -1) append(set, "mip_clique", 1, {0, 1});
    if (o.mip_heuristic_strategy == -1) append(set, "mip_heuristic_strategy", 1, {1, 2});
    if (o.mip_mir == -1) append(set, "mip_mir", 1, {0, 1});
    if (ctx->pre.linearProgram == 0 && ctx->mip.savedOptions.mip_nodealg == 0) append(set, "mip_nodealg", 1, {1, 3});
    if (ctx->mip.savedOptions.mip_rootalg == 0) append(set, "mip_rootalg", 1, {1, 3});
    if (o.mip_method == kMipMethodMisqp && differences(o) && zeroStep(o))
        append(set, "findiff_relstepsize", 2, {0.0, 0.001});
}

bool beginsWith(const char* name, const char* prefix) { return strncasecmp(name, prefix, std::strlen(prefix)) == 0; }

}  // namespace

// With counts 2 and 3 and strides 1 and 2, k = 5 gives index 5 % 2 = 1 for the first entry and (5
// / 2) % 3 = 2 for the second. An entry without values or stride yields 0 instead of a division by
// zero.
int64_t tunerValueIndex(const QxTunerEntry& e, int64_t k) {
    if (e.valueCount <= 0 || e.stride <= 0) return 0;
    return (k / e.stride) % e.valueCount;
}

// A value refused here is not set on the child and does not count as a change, so combinations
// that differ only in refused values are recognised as repeats.
bool tunerOptionApplied(const QxTunerEntry& e, double v, int32_t a, bool withHessopt) {
    if (algorithmActiveSet(a) && beginsWith(e.name, "bar_")) return false;
    if (algorithmBarrier(a) && beginsWith(e.name, "act_")) return false;
    if (withHessopt && strcasecmp(e.name, "hessopt") == 0 && (v == 4 || v == 5) && (a == kAlgDirect || a == kAlgSqp))
        return false;
    if (strcasecmp(e.name, "linsolver") == 0 && v == kLinsolverInternal) return false;
    return true;
}

int tunerBuildSet(TunerRun& run) {
    QX_context* ctx = run.ctx;
    run.sizes = msSizes(ctx);
    run.mipModel = ctx->isMip != 0;
    run.mipRun = run.mipModel && ctx->opt.mip_method != kMipMethodMisqp;
    initDriverRunRecord(ctx, &run.st);
    saveOptionsRecord(ctx, &run.st.bestOptions);
    const QxTunerLists* loaded = ctx->par.tuner;
    if (loaded != nullptr && loaded->fileLoaded != 0) {
        run.set = loaded;
    } else {
        run.defaultSet.reset(new QxTunerLists);
        QxTunerLists& set = *run.defaultSet;
        // Clears the entry count and algorithmLast, on which append and tunerApplyCombination
        // rely; the product then starts at its neutral value 1.
        std::memset(&set, 0, sizeof set);
        set.numCombinations = 1;
        if (run.mipModel) buildMipSet(ctx, set);
        else buildContinuousSet(ctx, set);
        run.set = &set;
    }
    const QxTunerLists& set = *run.set;
    run.stats.assign(static_cast<size_t>(set.numEntries), {});
    for (int j = 0; j < set.numEntries; ++j)
        run.stats[static_cast<size_t>(j)].assign(static_cast<size_t>(set.entries[j].valueCount), TunerValueStats{});
    // The file loader holds a product past LONG_MAX at INT64_MAX.
    if (set.numCombinations >= kTooManyCombinations) {
        logPrintf(ctx, "\nERROR: The number of tuner option combinations exceeds LONG_MAX=%lld.\n",
                  static_cast<long long>(INT64_MAX));
        logPrintf(ctx, "       Please decrease the number of options for tuning.\n\n");
        ctx->returnCode = QX_RC_OVERFLOW_ERR;
        return -1;
    }
    // A loaded set with a count of 0 still gives one run.
    run.st.combinations = std::max<int64_t>(1, set.numCombinations);
    return 0;
}

int tunerApplyCombination(TunerRun& run, QX_context* child, int64_t k, int32_t* algorithm) {
    QX_context* ctx = run.ctx;
    const QxOptions& o = ctx->opt;
    prepareChildOptions(ctx, child, {QX_CPU_TUNER, QX_WALL_TUNER, o.tuner_maxtime_cpu, o.tuner_maxtime_real});
    QxOptions& co = child->opt;
    // The child must not start a tuner of its own or open the summary files the parent run writes.
    co.tuner = kOptionOff;
    co.tuner_outsub = 0;
    child->solving = 0;
    const QxTunerLists& set = *run.set;
    // The algorithm is the value of the last option (its value index plus
    // one only for the default list 1, 2, 3, 4).
    int32_t a = co.algorithm;
    if (set.algorithmLast != 0 && set.numEntries > 0) {
        const QxTunerEntry& last = set.entries[set.numEntries - 1];
        a = static_cast<int32_t>(last.values[tunerValueIndex(last, k)]);
    }
    *algorithm = a;
    // Counts the applied options whose value index differs from that of combination k - 1. The
    // comparison uses the numbers alone, not the child's earlier state, so the answer is the same
    // whichever worker handles k.
    int changed = 0;
    for (int j = 0; j < set.numEntries; ++j) {
        const QxTunerEntry& e = set.entries[j];
        const int64_t t = tunerValueIndex(e, k);
        const double v = e.values[t];
        // Applied options are set even when their index is unchanged, since this child need not
        // have run combination k - 1.
        if (!tunerOptionApplied(e, v, a, true)) continue;
        if (e.type == 2) QXL_set_double_param_by_name(child, e.name, v);
        else QXL_set_int_param_by_name(child, e.name, static_cast<int>(v));
        if (k >= 1 && t != tunerValueIndex(e, k - 1)) ++changed;
    }
    // Under an active-set algorithm, a step from k - 1 to k that moves only a bar_ option leaves
    // changed at 0 and is skipped. When the algorithm entry itself moves, it counts as a change,
    // so the first combination of each algorithm runs. Combination 0 is never skipped.
    return (k >= 1 && changed == 0) ? 1 : 0;
}

}  // namespace quarix

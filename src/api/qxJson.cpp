// The solve-summary JSON file: one object per solve, created before the solve,
// filled by the mixed-integer writers during it, completed here for a
// continuous solve and written to the file named by out_jsonname.
//
// Every entry is {"Value": ..., "Time": ...}: the objective or bound as a
// number or as an infinite text, and the wall-clock seconds since the start
// of the solve.
#include <cfloat>
#include <cstdio>
#include <cstdlib>

#include <cjson/cJSON.h>

#include "api/api_internal.h"
#include "context/context.h"

namespace quarix {

namespace {

const char kDefaultJsonName[] = "quarix_solve.json";
const char kPlusInf[] = "+inf";
const char kMinusInf[] = "-inf";

// The objective and bound texts of a continuous solve.
struct SummaryTexts {
    char objective[40];
    char bound[40];
};

void setText(char* out, const char* text) { std::snprintf(out, 40, "%s", text); }

// Texts by the solve's return code. An infinite objective means no point was
// found; an infinite bound on the other side means nothing is known of the
// optimum.
SummaryTexts continuousTexts(const QX_context* ctx) {
    const bool minimise = ctx->prob.objGoal != QX_OBJGOAL_MAXIMIZE;
    const bool convex = ctx->pre.convexModel == 1;
    const char* noPoint = minimise ? kPlusInf : kMinusInf;   // worst objective
    const char* noBound = minimise ? kMinusInf : kPlusInf;   // weakest bound
    SummaryTexts t{};
    char value[40];
    std::snprintf(value, sizeof value, "%e", ctx->prob.objValue);
    const int rc = ctx->returnCode;
    if (rc == 0) {
        setText(t.objective, value);
        setText(t.bound, convex ? value : noBound);
    } else if ((rc <= -100 && rc >= -103) || (rc <= -400 && rc >= -406)) {
        // A feasible point without proof of optimality (the mixed-integer
        // limits -403 to -406 read the same way).
        setText(t.objective, value);
        setText(t.bound, noBound);
    } else if (rc == -200 && (!ctx->presolveCompleted || convex)) {
        // Infeasibility proven: no point, and the bound is that same infinity.
        setText(t.objective, noPoint);
        setText(t.bound, noPoint);
    } else if (rc == -300 || rc == -301) {
        // Unbounded: the objective and the bound run off to the better side.
        setText(t.objective, noBound);
        setText(t.bound, noBound);
    } else {
        // -200 without proof, -201 to -205, -410 to -416, failures.
        setText(t.objective, noPoint);
        setText(t.bound, noBound);
    }
    return t;
}

void addTextEntry(QX_context* ctx, const char* key, const char* text, double seconds) {
    addSolveJsonEntry(ctx, key, cJSON_CreateString(text), seconds);
}

const char* jsonFileName(const QX_context* ctx) {
    const char* name = ctx->opt.out_jsonname;
    return (name != nullptr && name[0] != '\0') ? name : kDefaultJsonName;
}

}  // namespace

void addSolveJsonEntry(QX_context* ctx, const char* key, cJSON* value, double seconds) {
    cJSON* root = ctx->api.jsonRoot;
    if (root == nullptr || value == nullptr) {
        cJSON_Delete(value);
        return;
    }
    cJSON* entry = cJSON_CreateObject();
    if (entry == nullptr) {
        cJSON_Delete(value);
        return;
    }
    cJSON_AddItemToObject(entry, "Value", value);
    cJSON_AddItemToObject(entry, "Time", cJSON_CreateNumber(seconds));
    cJSON_AddItemToObject(root, key, entry);
}

cJSON* solveJsonNumberOrInf(double value) {
    if (value >= DBL_MAX) return cJSON_CreateString(kPlusInf);
    if (value <= -DBL_MAX) return cJSON_CreateString(kMinusInf);
    return cJSON_CreateNumber(value);
}

void beginSolveSummaryJson(QX_context* ctx) {
    discardSolveSummaryJson(ctx);
    ctx->api.jsonRoot = cJSON_CreateObject();
}

void discardSolveSummaryJson(QX_context* ctx) {
    cJSON_Delete(ctx->api.jsonRoot);
    ctx->api.jsonRoot = nullptr;
}

void writeSolveSummaryJson(QX_context* ctx) {
    cJSON* root = ctx->api.jsonRoot;
    if (root == nullptr) return;
    // A mixed-integer solve added its entries while it ran.
    if (!ctx->isMip) {
        const SummaryTexts t = continuousTexts(ctx);
        const double seconds = timerElapsedWall(ctx->timers, QX_WALL_SOLVE);
        addTextEntry(ctx, "Solution1", t.objective, seconds);
        addTextEntry(ctx, "Bound1", t.bound, seconds);
        addTextEntry(ctx, "Solution", t.objective, seconds);
        addTextEntry(ctx, "Bound", t.bound, seconds);
    }
    // The name is used as given: relative to the working directory, not to
    // outdir.
    const char* name = jsonFileName(ctx);
    char* text = cJSON_Print(root);
    if (text != nullptr) {
        FILE* f = std::fopen(name, "w");
        if (f != nullptr) {
            std::fputs(text, f);
            std::fclose(f);
        } else {
            logPrintf(ctx, "WARNING: Cannot open the solve summary file %s for writing.\n", name);
        }
        cJSON_free(text);
    }
    discardSolveSummaryJson(ctx);
}

}  // namespace quarix

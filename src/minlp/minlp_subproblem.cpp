// A node's sub-context: the child context in which every subproblem of the
// older mixed-integer methods is built and solved, its companion record and
// the output path of its messages.
#include <cstring>

#include "api/api.h"
#include "api/api_internal.h"
#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_subproblem_internal.h"
#include "params/params.h"

namespace quarix {

namespace {

constexpr const char* kStars73 = "*************************************************************************\n";

void releaseRecord(MINLPnode* node) {
    void* raw = node->subproblem;
    freeBytes(&raw);
    node->subproblem = nullptr;
}

void releaseArrays(MINLPnode* node) {
    freeDoubleArray(&node->x);
    freeDoubleArray(&node->lambda);
    freeDoubleArray(&node->c);
    freeDoubleArray(&node->objGrad);
    freeDoubleArray(&node->jac);
    freeDoubleArray(&node->hess);
    freeDoubleArray(&node->hv);
    freeDoubleArray(&node->xParent);
    freeDoubleArray(&node->lambdaParent);
}

// The record of a fresh sub-context: the node's flags and the counts of the
// parent and of the subproblem. The six pump fields describe the same
// dimensions for the evaluation layer.
MINLPsubproblem* makeRecord(QX_context* parent, const NodeSubCounts& counts, int32_t isRoot, MINLPnode* node) {
    MINLPsubproblem* s = nullptr;
    allocBytes(parent, reinterpret_cast<void**>(&s), int64_t(sizeof(MINLPsubproblem)));
    // The three cell pointers refer to storage inside this same record. A plain copy of the record
    // would still point into the old one, so it has to stay where it was allocated.
    s->nodeCell = &s->cells[0];
    s->storeCell1 = &s->cells[1];
    s->storeCell2 = &s->cells[2];
    *s->nodeCell = node;
    s->isNLP = node->isNLP;
    s->isFeasibility = node->isFeasibility;
    s->fixedInt = node->fixedInt;
    s->projection = node->projection;
    s->mpec = node->mpec;
    s->n = parent->prob.numVars;
    s->m = parent->prob.numCons;
    s->nnzJ = parent->prob.jacNnz;
    s->nnzH = parent->prob.hessNnz;
    s->nSub = counts.nSub;
    s->mSub = counts.mSub;
    s->nnzJSub = counts.nnzJSub;
    s->nnzHSub = counts.nnzHSub;
    s->debug = node->debug;
    s->outsub = node->outsub;
    s->outLevel = parent->opt.mip_outlevel;
    s->isRoot = isRoot;
    s->debugFile = node->debugFile;
    s->nOrig = s->n;
    s->nTot = s->nSub;
    s->origContext = parent;
    return s;
}

// What only a fresh sub-context receives beside the options: the parent's
// model, the variable types for the cut generators, and the flags of the
// continuous-solve cuts (which only the root relaxation makes).
void fillFreshContext(QX_context* parent, QX_context* sc, const MINLPnode* node) {
    if (node->isNLP != 0) copyContextForSubSolve(parent, sc, 0, 0);
    copyOptionsToContext(parent, sc);  // the mixed-integer options with them
    if (!node->isFeasibility && !node->projection && !node->mpec) {
        const int32_t n = parent->prob.numVars;
        const int32_t* types = NODEparentVarTypes(parent);
        // The child gets its own array of n types, and whatever the field held before is freed
        // first. If the parent has no types the array is allocated but not filled here.
        freeIntArray(&sc->mip.mipVarTypes);
        allocIntArray(sc, &sc->mip.mipVarTypes, n);
        if (types != nullptr) std::memcpy(sc->mip.mipVarTypes, types, sizeof(int32_t) * size_t(n));
    }
    const bool rootRelaxation = node->parent == nullptr && !node->projection && !node->mpec;
    sc->mip.gomoryFlag = rootRelaxation ? parent->mip.gomoryFlag : 0;
    sc->mip.liftProjectFlag = rootRelaxation ? parent->mip.liftProjectFlag : 0;
}

// The solution arrays have the subproblem's size, while xParent and lambdaParent have the
// parent's, because the two can differ in variables and rows.
void allocArrays(QX_context* parent, QX_context* sc, const NodeSubCounts& c, MINLPnode* node) {
    const int32_t n = parent->prob.numVars, m = parent->prob.numCons;
    allocDoubleArray(sc, &node->x, c.nSub);
    // One operand is widened before the addition: two counts of 1.5 billion give 3 billion, which
    // does not fit in 32 bits.
    allocDoubleArray(sc, &node->lambda, int64_t(c.nSub) + c.mSub);
    // With no rows nothing is allocated, and NODEcallNodeCallback tests c against null before it
    // reads constraint values.
    if (c.mSub > 0) allocDoubleArray(sc, &node->c, c.mSub);
    allocDoubleArray(sc, &node->objGrad, c.nSub);
    if (c.nnzJSub > 0) allocDoubleArray(sc, &node->jac, c.nnzJSub);
    if (c.nnzHSub > 0) allocDoubleArray(sc, &node->hess, c.nnzHSub);
    allocDoubleArray(sc, &node->hv, c.nSub);
    allocDoubleArray(sc, &node->xParent, n);
    allocDoubleArray(sc, &node->lambdaParent, int64_t(n) + m);
    if (node->projection) allocDoubleArray(sc, &node->target, n);
}

}  // namespace

// Returns 1 when the sub-context is ready and 0 when it is not. If the node is marked as having a
// context, that one is kept and only its options are set again; otherwise the old context, record
// and arrays are replaced.
int32_t NODEnewSubContext(QX_context* parent, int32_t nSub, int32_t mSub, int64_t nnzJSub, int64_t nnzHSub,
                          int32_t isRoot, MINLPnode* node) {
    const NodeSubCounts counts{nSub, mSub, nnzJSub, nnzHSub};
    QX_context* sc = node->subContext;
    if (node->contextGiven) {
        // Reuse was asked for but there is no context to reuse, so the setup fails instead of
        // building one.
        if (sc == nullptr) return 0;
        if (node->linearModel) sc->mip.linearRoot = 1;
    } else {
        // The context goes before the record because it holds the record as the argument of its
        // output callback.
        if (node->subContext != nullptr) QX_free(&node->subContext);
        releaseRecord(node);
        releaseArrays(node);
        MINLPsubproblem* s = makeRecord(parent, counts, isRoot, node);
        sc = newSubContext(parent, NODEputsCallback, s, s, kCreatorMipNode);
        if (sc == nullptr) {
            // The node does not own the record yet at this point, so it has to be freed here or it
            // would be lost.
            void* raw = s;
            freeBytes(&raw);
            return 0;
        }
        node->subproblem = s;
        node->subContext = sc;
        sc->mip.nodeBackLink = node;
        fillFreshContext(parent, sc, node);
    }
    // Both paths need this: the time left and the overrides depend on the current solve, so a
    // reused context would otherwise run with old values.
    NODEapplySubOptions(parent, sc, node, counts, isRoot);
    logPrintf(sc, "\n%s**  Beginning solve of a continuous subproblem\n%s\n", kStars73, kStars73);
    // A reused context keeps the arrays of its earlier build. They are not resized to the counts
    // passed in.
    if (!node->contextGiven) allocArrays(parent, sc, counts, node);
    return 1;
}

int NODEputsCallback(const char* text, void* record) {
    const MINLPsubproblem* s = static_cast<const MINLPsubproblem*>(record);
    if (s == nullptr || text == nullptr) return 0;
    if (s->outLevel == kMipOutlevelRootLog && s->isRoot == 1 && s->parentContext != nullptr)
        logPrintf(s->parentContext, "%s", text);
    if (s->debug != 0 && s->debugFile != nullptr && s->outsub != 0) {
        // The file is flushed after each piece of text, so the output up to a crash is kept.
        std::fputs(text, s->debugFile);
        std::fflush(s->debugFile);
    }
    return 0;
}

// The pointers to the context and the record are cleared, but contextGiven is not. If that flag is
// still set, the next NODEnewSubContext finds no context and returns 0.
void NODEfreeSubproblem(MINLPnode* node) {
    if (node == nullptr) return;
    if (node->subContext != nullptr) QX_free(&node->subContext);
    releaseRecord(node);
    releaseArrays(node);
}

// Types held for the mixed-integer solve take precedence over those of the problem. The result is
// null if neither array exists, which fillFreshContext checks before copying.
const int32_t* NODEparentVarTypes(const QX_context* parent) {
    return parent->mip.mipVarTypes != nullptr ? parent->mip.mipVarTypes : parent->prob.xTypes;
}

}  // namespace quarix

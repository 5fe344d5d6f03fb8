// The subproblem and cut-pool fields of a node: the sub-context and its
// arrays (handed in, read, or forgotten without freeing), the node's two
// pools and the pool sizes its children ask for.
#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_node_internal.h"

namespace quarix {

namespace {

// A null out pointer means the caller has no use for that value, so a caller can ask for a few of
// the fields and pass null for the rest.
template <class T>
void put(T** out, T* value) {
    if (out != nullptr) *out = value;
}

}  // namespace

// Hands out the node's own pointers, not copies, and returns the sub-context, which is null after
// a detach. NODEsetSubproblem or NODEdetachSubproblem changes the fields but not pointers already
// read here.
QX_context* NODEgetSubproblem(const MINLPnode* node, MINLPsubproblem** subproblem, double** x, double** lambda,
                              double** c, double** objGrad, double** jac, double** hess, double** hv,
                              double** xParent, double** lambdaParent) {
    put(subproblem, node->subproblem);
    put(x, node->x);
    put(lambda, node->lambda);
    put(c, node->c);
    put(objGrad, node->objGrad);
    put(jac, node->jac);
    put(hess, node->hess);
    put(hv, node->hv);
    put(xParent, node->xParent);
    put(lambdaParent, node->lambdaParent);
    return node->subContext;
}

// Overwrites the old pointers without freeing them, so whoever still needs them must hold them
// already. Setting contextGiven makes NODEfree leave the sub-context and arrays alone, even when
// it is called with freeContext.
void NODEsetSubproblem(QX_context* sub, MINLPsubproblem* subproblem, double* x, double* lambda, double* c,
                       double* objGrad, double* jac, double* hess, double* hv, double* xParent,
                       double* lambdaParent, MINLPnode* node) {
    node->subContext = sub;
    node->subproblem = subproblem;
    node->x = x;
    node->lambda = lambda;
    node->c = c;
    node->objGrad = objGrad;
    node->jac = jac;
    node->hess = hess;
    node->hv = hv;
    node->xParent = xParent;
    node->lambdaParent = lambdaParent;
    node->contextGiven = 1;
}

void NODEsetContextGiven(MINLPnode* node, int32_t flag) { node->contextGiven = flag; }

void NODEdetachSubproblem(QX_context* ctx, MINLPnode* node, int32_t cuts) {
    NODEsetSubproblem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, node);
    // Must follow the call above, which sets the flag to 1 even when it is given nulls.
    node->contextGiven = 0;
    // The root has no parent to take a pool size from and keeps the pool made at set-up.
    if (cuts && node->parent != nullptr) {
        // The generated pool is empty here; a fresh one takes its place.
        NODEreleasePool(&node->genCuts);
        node->genCuts = poolCreate(ctx, node, kPoolScopeGlobal, node->parent->childGenPoolSize);
    }
}

MINLPcutPool* NODEgetCuts(const MINLPnode* node) { return node->localCuts; }
MINLPcutPool* NODEgetGenCuts(const MINLPnode* node) { return node->genCuts; }
void NODEfreeCuts(MINLPnode* node) { NODEreleasePool(&node->localCuts); }
void NODEsetChildLocalPoolExtra(MINLPnode* node, int32_t value) { node->childLocalPoolExtra = value; }
void NODEsetChildLocalPoolSize(MINLPnode* node, int32_t value) { node->childLocalPoolSize = value; }
// Read through the parent pointer when a child detaches, so set it on the parent before that.
void NODEsetChildGenPoolSize(MINLPnode* node, int32_t value) { node->childGenPoolSize = value; }

}  // namespace quarix

// The clones on which the search's tasks solve: how one is made from the
// main context or from a tree node, and the three hooks every clone carries
// (its output goes to the task's log, and a stop of the search ends its
// solve, through the new-point callback or, for LPs of the active-set
// method, through an event handler on the simplex engine).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

struct QX_context;

namespace treesearch {
class AbstractTask;
}

namespace quarix {

class MachineGlobalData;
class NodeNLPBB;

// The user pointer of a clone's hooks: one per task (a subtree task keeps
// one for its life). Must outlive every clone made with it; used by one
// thread only.
struct BuildContextUserParams {
    MachineGlobalData* machine_global_data = nullptr;
    treesearch::AbstractTask* task = nullptr;
    int32_t call_count = 0;  // new-point and LP events of all its clones
};

// Frees a clone with QX_free; throws std::runtime_error("Failed in QX_free")
// when that fails.
struct QcDeleter {
    void operator()(QX_context* qc) const;
};
using QcHandle = std::unique_ptr<QX_context, QcDeleter>;

// The clone could not be made or filled: memory ran out (the main context
// is left as it was). The calling task ends as after a solve that ran out
// of memory.
class SubContextMemoryError : public std::runtime_error {
public:
    SubContextMemoryError() : std::runtime_error("Not enough memory for a sub-context.") {}
};

// Makes handle a clone ready for QX_solve: of node's tree (the stored
// context of its nearest ancestor that has one, with the branching
// decisions below it replayed), or of the main context for a null node or a
// root before its first solve; withCuts adds the node's cuts (or its
// parent's) as rows. creation_data goes to the evaluation layer. Throws
// SubContextMemoryError when memory runs out; the decisions and cuts throw
// as their apply operations say.
void createSubContext(QcHandle& handle, BuildContextUserParams& params, const NodeNLPBB* node, bool withCuts,
                      void* creation_data = nullptr);

// The hooks (exposed for tests). None lets an exception out: one is kept as
// the search's first failure and stops the search.
int subContextPuts(const char* text, void* params);
int subContextNewPoint(QX_context* qc, const double* x, const double* lambda, void* params);
int subContextLpHook(QX_context* qc, void* unused1, void* unused2, void* params);

}  // namespace quarix

// The dump of one node to the MIP debug file: links, statuses, bound and
// its branching decision with the fixings and bounds that come with it.
#include <cstdio>

#include "minlp/minlp.h"

namespace quarix {

namespace {

// Indexed directly by a childStatus value from 0 to 5, so the order of the texts is tied to the
// status codes. Each text carries its own newline because dumpChildren writes it with fputs and
// adds nothing after it.
const char* const kChildStatus[] = {" NONE (not defined yet)\n", " BRANCHED\n", " INTEGER FEASIBLE\n",
                                    " RELAXATION BOUND NOT GOOD ENOUGH\n", " INFEASIBLE\n",
                                    " QUARIX ERROR ON SUBPROBLEM\n"};
// Same order as kChildStatus, but without newlines: NODEdump prints these through a format that
// ends the line itself.
const char* const kNodeStatus[] = {"NONE (not finished yet)", "BRANCHED", "INTEGER FEASIBLE",
                                   "RELAXATION BOUND NOT GOOD ENOUGH", "INFEASIBLE", "QUARIX ERROR ON SUBPROBLEM"};
// Length of both tables and the upper limit of both range tests; a new status needs a text in each
// table and a higher count here.
constexpr int32_t kStatusCount = 6;

// Slot i holds child i + 1 and pairs with childStatus[i]. The status is printed only for an empty
// slot, where it tells why there is no child; a status of 4, for example, gives INFEASIBLE.
void dumpChildren(FILE* f, const MINLPnode* node) {
    const MINLPnode* children[] = {node->child1, node->child2, node->child3};
    for (int i = 0; i < 3; ++i) {
        if (children[i] != nullptr) {
            std::fprintf(f, "    Child %d address = %p.\n", i + 1, static_cast<const void*>(children[i]));
            continue;
        }
        std::fprintf(f, "    Child %d is NULL, status = ", i + 1);
        const int32_t s = node->childStatus[i];
        if (s >= 0 && s < kStatusCount) std::fputs(kChildStatus[s], f);
        else std::fprintf(f, " *** unknown value %d\n", s);
    }
}

// With a count of zero only the heading and the newline are written, and vars is not read.
void dumpVarList(FILE* f, const char* head, int32_t count, const int32_t* vars) {
    std::fputs(head, f);
    for (int32_t k = 0; k < count; ++k) std::fprintf(f, " %2d", vars[k]);
    std::fputs("\n", f);
}

void dumpDecision(FILE* f, const MINLPnode* node) {
    switch (node->nBranchDecType) {
        case kDecisionVar:
            // One decimal only, so a bound of 2.96 shows as 3.0.
            std::fprintf(f, "  Branching on var %6.1f <= x[%d] <= %6.1f\n", node->branchLoBnd, node->branchVar,
                         node->branchUpBnd);
            break;
        case kDecisionGub:
            std::fprintf(f, "  Branching on GUB %d (constraint %d)\n", node->gubIndex, node->gubCon);
            dumpVarList(f, "    Vars that sum to zero: ", node->nZeroVars, node->zeroVars);
            dumpVarList(f, "    Vars that sum to one:  ", node->nOneVars, node->oneVars);
            break;
        // Returns instead of breaking, so a node without a decision lists no fixings or bounds; an
        // unknown type still goes on to them.
        case kDecisionNone:
            std::fputs("  No branching decision defined.\n", f);
            return;
        default:
            std::fprintf(f, "  *** Unknown value nBranchDecType = %d\n", node->nBranchDecType);
            break;
    }
    if (node->nFixed > 0) {
        std::fprintf(f, "  Additional fixed variables: (allocated space for %d)\n", node->fixedCap);
        for (int32_t k = 0; k < node->nFixed; ++k)
            std::fprintf(f, "    %8lld.  x[%d] = %6.1f\n", static_cast<long long>(k), node->fixedVars[k],
                         node->fixedVals[k]);
    }
    if (node->nExtraBnds > 0) {
        std::fprintf(f, "  Additional variable bounds: (allocated space for %d)\n", node->extraCap);
        for (int32_t k = 0; k < node->nExtraBnds; ++k) {
            // An entry of neither kind is skipped but keeps its index, so a gap in the printed
            // numbers marks it.
            const char* name = node->extraKinds[k] == kExtraLower   ? "xLoBnd"
                               : node->extraKinds[k] == kExtraUpper ? "xUpBnd"
                                                                    : nullptr;
            if (name != nullptr)
                std::fprintf(f, "    %8lld.  %s[%d] = %6.1f\n", static_cast<long long>(k), name,
                             node->extraVars[k], node->extraVals[k]);
        }
    }
}

}  // namespace

// A null node is accepted silently, which lets MINLPdumpChildren pass all three child slots even
// after a split that fills only two.
void NODEdump(FILE* f, const MINLPnode* node, const char* title) {
    if (node == nullptr || f == nullptr) return;
    std::fputs("--- BEGIN DUMP of MINLP node -------------------------\n", f);
    if (title != nullptr && title[0] != '\0') std::fprintf(f, "%s\n", title);
    std::fprintf(f, "  Node address = %p.\n", static_cast<const void*>(node));
    std::fprintf(f, "  Node is unused = %d.\n", node->unused);
    if (node->parent != nullptr) std::fprintf(f, "  Parent node address = %p.\n", static_cast<const void*>(node->parent));
    else std::fputs("  Parent node is NULL (must be root node).\n", f);
    dumpChildren(f, node);
    if (node->status >= 0 && node->status < kStatusCount) std::fprintf(f, "  Node status = %s\n", kNodeStatus[node->status]);
    else std::fprintf(f, "  *** Node status = unknown value %d\n", node->status);
    std::fprintf(f, "  Node level = %d\n", node->level);
    if (node->objGoal == 0) std::fputs("  Objective: MINIMIZE.\n", f);
    else if (node->objGoal == 1) std::fputs("  Objective: MAXIMIZE.\n", f);
    else std::fprintf(f, "  Objective: UNKNOWN! (%d)\n", node->objGoal);
    // The line is left open so that the feasibility flag can follow for an NLP; the newline comes
    // after that test.
    std::fprintf(f, "  Is current subproblem NLP (vs HQG LP) = %d.", node->isNLP);
    if (node->isNLP == 1) std::fprintf(f, "  NLP-F = %d.", node->isFeasibility);
    std::fputs("\n", f);
    // 24.16e gives 17 significant digits, enough to recover the exact double.
    if (node->hasStoredSolution == 1)
        std::fprintf(f, "  Relaxed subproblem solution is stored, obj = %24.16e.\n", node->storedObj);
    else std::fputs("  Relaxed subproblem solution not found yet.\n", f);
    // Without a bound of its own the node shows its parent's for comparison; a root has none to
    // show and just ends the sentence.
    if (node->hasBound) {
        std::fprintf(f, "  Relaxation bound = %24.16e.\n", node->bound);
    } else {
        std::fputs("  No relaxation bound yet", f);
        if (node->parent != nullptr) std::fprintf(f, ", parent bound = %24.16e\n", NODEgetBound(node->parent));
        else std::fputs(".\n", f);
    }
    dumpDecision(f, node);
    std::fputs("---   END DUMP of MINLP node -------------------------\n", f);
    // Flushed per node so that the dump reaches the file even if the run aborts soon after.
    std::fflush(f);
}

}  // namespace quarix

// The text dump of the node tree: rule, goal, node counts and the state of
// the active list.
#include "context/context.h"
#include "minlp/minlp.h"

namespace quarix {

namespace {

// Writes a readable snapshot of a MINLPtree to an open file without changing the tree. TREEdump
// prints the lines in a fixed order and turns the rule code into text through ruleName, while
// nodesInUse walks the blocks to count the nodes not marked unused. The root is outside the blocks
// and therefore shows up as "+ root" in both counts.
const char* ruleName(int32_t rule) {
    switch (rule) {
        case kSelectAuto: return "AUTO";
        case kSelectDepthFirst: return "DEPTH FIRST";
        case kSelectBestBound: return "BEST BOUND";
        case kSelectCombination: return "COMBINATION_1";
        default: return "UNKNOWN!";
    }
}

// Made nodes still in use: full blocks, then the made slots of the last.
int32_t nodesInUse(const MINLPtree* t) {
    int32_t count = 0;
    for (int32_t b = 0; b < t->blocksInUse; ++b) {
        const int32_t made = b == t->blocksInUse - 1 ? t->slotsMade : kTreeBlockSize;
        for (int32_t s = 0; s < made; ++s)
            if (!NODEisUnused(t->blocks[b][s])) ++count;
    }
    return count;
}

}  // namespace

void TREEdump(FILE* file, const MINLPtree* t, const char* title) {
    std::fprintf(file, "--- BEGIN DUMP of MINLP tree -------------------------\n");
    if (title != nullptr && title[0] != '\0') std::fprintf(file, "%s\n", title);
    std::fprintf(file, "  Select rule: %s (%d)\n", ruleName(t->selectRule), t->selectRule);
    if (t->objGoal == QXL_OBJGOAL_MINIMIZE)
        std::fprintf(file, "  Objective: MINIMIZE.\n");
    else if (t->objGoal == QXL_OBJGOAL_MAXIMIZE)
        std::fprintf(file, "  Objective: MAXIMIZE.\n");
    else
        std::fprintf(file, "  Objective: UNKNOWN! (%d)\n", t->objGoal);
    // Handled apart because slotsMade is still -1 here and the formula would give a negative
    // count. With one block and 200 made slots it gives 200; each earlier block adds
    // kTreeBlockSize.
    if (t->blocksInUse == 0)
        std::fprintf(file, "  Number of allocated nodes = 0 + root\n");
    else
        std::fprintf(file, "  Number of allocated nodes = %d + root\n",
                     t->slotsMade + (t->blocksInUse - 1) * kTreeBlockSize);
    std::fprintf(file, "    Number allocated still in use = %d + root\n", nodesInUse(t));
    std::fprintf(file, "  Number active nodes = %d\n", t->activeCount);
    std::fprintf(file, "  Depth-first active list:\n");
    std::fprintf(file, "    Number slots allocated = %d\n", t->activeRoom);
    // Pushing and selecting move activeUsed and activeCount together, so this number differing
    // from the active node count above points to a damaged list.
    std::fprintf(file, "    Next free slot         = %d\n", t->activeUsed);
    std::fprintf(file, "---   END DUMP of MINLP tree -------------------------\n");
    std::fflush(file);
}

}  // namespace quarix

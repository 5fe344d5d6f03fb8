// The diving test of the older branch and bound in diving mode: whether a
// selected node skips its relaxation and is branched at once. The guide
// value is the distance to the reference point gathered along the dive, so
// the guided strategies keep diving only while the dive stays close to it.
#include "context/context.h"
#include "minlp/minlp.h"
#include "minlp/minlp_subproblem_internal.h"

namespace quarix {

namespace {

constexpr int32_t kMipTerminateDive = 2;
enum DiveStrategy : int32_t { kDiveAlways = 1, kDiveGuideLoose = 2, kDiveGuideTight = 3 };
constexpr double kGuideLoose = 2.0;
constexpr double kGuideTight = 0.33;

}  // namespace

int32_t NODEdiveHere(QX_context* parent, MINLPnode* node) {
    if (parent->opt.mip_terminate != kMipTerminateDive) return 0;
    const int32_t* types = NODEparentVarTypes(parent);
    if (types == nullptr) return 0;
    for (int32_t k = 0; k < parent->prob.numVars; ++k) {
        if (types[k] != 1 && types[k] != 2) continue;
        if (NODEisVarFixed(node, k)) continue;
        switch (parent->opt.mip_heuristic_strategy) {
            case kDiveAlways:
                return 1;
            case kDiveGuideLoose:
                if (node->guide < kGuideLoose) return 1;
                break;
            case kDiveGuideTight:
                if (node->guide < kGuideTight) return 1;
                break;
            default:
                break;
        }
        node->guide = 0.0;
        return 0;
    }
    return 0;
}

}  // namespace quarix

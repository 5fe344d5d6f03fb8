// The branch-and-bound node.
#include <string>

#include "api/api.h"
#include "treesearch/ts_machine_global_data.h"

namespace quarix {

NodeNLPBB::~NodeNLPBB() {
    if (stored_context != nullptr) QX_free(&stored_context);
}

std::string NodeNLPBB::name() const {
    if (!father) return "root";
    const std::string own = decision ? decision->toString() : std::string();
    if (!father->father) return own;
    return father->name() + "_" + own;
}

}  // namespace quarix

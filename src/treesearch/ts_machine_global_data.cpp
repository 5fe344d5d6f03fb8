// The shared data of one search.
#include "treesearch/ts_machine_global_data.h"

#include <stdexcept>

namespace quarix {

MachineGlobalData::MachineGlobalData(const Parameters& parameters, QX_context* main_context, const MINLPgub* gub)
    : treesearch::AbstractMachineGlobalData(parameters), main_context(main_context), gub(gub) {
    if (main_context == nullptr) throw std::invalid_argument("MachineGlobalData needs a main context.");
}

MachineGlobalData::~MachineGlobalData() = default;

}  // namespace quarix

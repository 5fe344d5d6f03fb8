// The shared data of one search of the branch and bound, as far as its
// building blocks need it: the main context (the caller's, which the search
// never solves) and the GUB sets found on its linear rows.
#pragma once

#include "treesearch/ts_scheduler.h"

struct QX_context;

namespace quarix {

class GubSets;

class MachineGlobalData : public treesearch::AbstractMachineGlobalData {
public:
    // Neither the context nor the GUB sets are owned; gub may be null (no
    // sets). Throws std::invalid_argument for a null context.
    MachineGlobalData(const Parameters& parameters, QX_context* main_context, const GubSets* gub = nullptr);
    ~MachineGlobalData() override;

    QX_context* get_main_context() const { return main_context; }
    const GubSets* get_gub_sets() const { return gub; }

private:
    QX_context* main_context;
    const GubSets* gub;
};

}  // namespace quarix

// The shared data of one search of the branch and bound, as far as its
// building blocks need it: the main context (the caller's, which the search
// never solves) and the GUB record that the mixed-integer solve detected on
// its linear rows.
#pragma once

#include "treesearch/ts_scheduler.h"

struct QX_context;
struct MINLPgub;

namespace quarix {

class MachineGlobalData : public treesearch::AbstractMachineGlobalData {
public:
    // Neither the context nor the GUB record is owned; gub may be null (no
    // GUBs). Throws std::invalid_argument for a null context.
    MachineGlobalData(const Parameters& parameters, QX_context* main_context, const MINLPgub* gub = nullptr);
    ~MachineGlobalData() override;

    QX_context* get_main_context() const { return main_context; }
    const MINLPgub* get_gub_sets() const { return gub; }

private:
    QX_context* main_context;
    const MINLPgub* gub;
};

}  // namespace quarix

// Copying options into the child contexts of sub-solves: every option of the
// source that differs from its default is set on the target through the
// setters by id, so the target's own checks and follow-up steps apply.
#include "context/context.h"
#include "context/qxlUtils.h"
#include "params/option_table.h"
#include "params/option_values.h"
#include "params/params_internal.h"

namespace quarix {

namespace {


// A double counts as changed when it differs from its default by more than
// 2^-52 relative to both numbers.
bool doubleChanged(double value, double dflt) { return relCloseCount(value, dflt, kMachineEps) == 0; }

void copyOne(QX_context* source, QX_context* target, const OptionEntry* e) {
    const uint32_t flags = e->copy.flags;
    const QxOptions& so = source->opt;
    if ((flags & CF_MS) && so.ms_enable != kOptionOn) return;
    if ((flags & CF_CPLEX) && so.act_lpsolver != kLpsolverCplex) return;
    if ((flags & CF_XPRESS) && so.act_lpsolver != kLpsolverXpress) return;
    switch (e->type) {
        case OPT_INT: {
            // The Hessian option copied is the one the source's solve runs with.
            const int32_t v = (flags & CF_INUSE) ? source->inUse.hessopt : *intField(source, e);
            const bool changed = (flags & CF_INUSE) ? v != 0 : v != static_cast<int32_t>(e->defaultValue);
            if (changed || (flags & CF_ALWAYS)) QXL_set_int_param(target, e->id, v);
            break;
        }
        case OPT_DOUBLE: {
            // feastol_abs is tighter by default for mixed-integer models.
            const double dflt = (flags & CF_MIPDEFAULT) ? (source->isMip ? 1e-6 : 1e-3) : e->defaultValue;
            const double v = *doubleField(source, e);
            if (doubleChanged(v, dflt) || (flags & CF_ALWAYS)) QXL_set_double_param(target, e->id, v);
            break;
        }
        default: {
            const char* text = *stringField(source, e);
            if (text != nullptr && text[0] != '\0') QXL_set_char_param(target, e->id, text);
            break;
        }
    }
}

void copyList(QX_context* source, QX_context* target, OptionList list) {
    const OptionEntry* entries[256];
    const int n = optionList(list, entries, 256);
    for (int i = 0; i < n && i < 256; ++i) copyOne(source, target, entries[i]);
}

}  // namespace

void copyOptionsToContext(QX_context* source, QX_context* target) {
    copyList(source, target, OL_COPY_OPTIONS);
    copyMipOptions(source, target);
}

void copyMipOptions(QX_context* source, QX_context* target) { copyList(source, target, OL_COPY_MIP); }

void copyThreadOptions(QX_context* source, QX_context* target) { copyList(source, target, OL_COPY_THREADS); }

void copyMiscOptions(QX_context* source, QX_context* target) {
    const QxOptions& s = source->opt;
    QxOptions& t = target->opt;
    t.mip_opt_gap_abs = s.mip_opt_gap_abs;
    t.mip_opt_gap_rel = s.mip_opt_gap_rel;
    t.mip_integer_tol = s.mip_integer_tol;
    t.mip_implications = s.mip_implications;
    t.mip_gub_branch = s.mip_gub_branch;
    t.mip_heuristic_maxit = s.mip_heuristic_maxit;
    t.mip_heuristic_terminate = s.mip_heuristic_terminate;
    t.mip_strong_maxit = s.mip_strong_maxit;
    t.mip_strong_candlim = s.mip_strong_candlim;
    t.mip_strong_level = s.mip_strong_level;
    t.mip_selectdir = s.mip_selectdir;
    t.mip_cutfactor = s.mip_cutfactor;
    t.mip_cutting_plane = s.mip_cutting_plane;
    t.mip_cut_strategy = s.mip_cut_strategy;
    t.mip_restart = s.mip_restart;
    t.mip_skipfactor = s.mip_skipfactor;
    t.mip_maxsepcons = s.mip_maxsepcons;
}

}  // namespace quarix

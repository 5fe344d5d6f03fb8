// Parameters: what other subsystems may call of the option storage, the
// catalogue and the option access.
#pragma once

#include <cstdint>
#include <cstdio>

struct QX_context;

namespace quarix {

// The string options and the tuner lists: the parameters' part of the
// release of the solver state (context/state_release.h).
void releaseParamsState(QX_context* ctx);

// ---- Range checks and consistency fixes ---------------------------------------
// Replaces every option value out of the range of its catalogue row, with
// the two-line warning "Detected an illegal value for a user option."; the
// replacement stays in the option. Then holds the overall time limits to
// those of the drivers. Prints through logPrintf; the caller holds the
// context mutex.
void checkOptionValues(QX_context* ctx);
// What the consistency fixes need to know of the model, taken by the caller
// from its model record. A context of the legacy interface has none
// (hasModel 0): gradopt then tells the gradients.
struct OptionModelFacts {
    int32_t hasModel;
    int32_t numL2norms;
    int32_t exactGradients;      // some callback supplies exact first derivatives
    int32_t centralDifferences;  // some callback uses central differences
};
// Corrects the values in use of algorithm, hessopt, linsolver and
// bar_penaltycons against the model and each other (and the options
// linsolver_ooc, derivcheck and debug); run after the values in use are
// filled.
void checkAlgorithmOptions(QX_context* ctx, const OptionModelFacts& model);

// ---- Copies into other contexts ---------------------------------------------------
// Set the source's non-default options on the target through the setters by
// id (QXL_set_int_param and its kin); refused values are skipped.
// copyOptionsToContext ends with copyMipOptions and leaves out the thread
// options, which copyThreadOptions copies.
void copyOptionsToContext(QX_context* source, QX_context* target);
// Copies the tolerances and search controls of the mixed-integer solve
// (gaps, integer tolerance, strong branching, cut and heuristic controls)
// as they are, without the setters: the nested mixed-integer QP of the
// mixed-integer SQP mode searches with the parent's.
void copyMiscOptions(QX_context* source, QX_context* target);

// ---- Listings of non-default options -----------------------------------------------
void printOptionValues(QX_context* ctx);
// The mixed-integer options that differ from their defaults.
void printMipOptionValues(QX_context* ctx);

// ---- Mixed-integer consistency ---------------------------------------------------
// mip_gomory needs mip_rootalg 1; does nothing when skip is non-zero (the
// mixed-integer entry passes its linear flag).
void checkMipGomoryOption(QX_context* ctx, int skip);

// ---- Catalogue -------------------------------------------------------------
// The id that QXL_get_param_id answers for a name, without its warnings;
// 0 for a name it does not know or a retired name.
int32_t optionIdOfName(const char* name);

}  // namespace quarix

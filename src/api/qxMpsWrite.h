// Internal interface of the MPS writer: the names it writes.
#pragma once

#include <cstdint>

struct QX_context;

namespace quarix {

// The names of one kind of item (constraints or variables) as the file
// holds them: the caller's names when they were given and every one of
// them reads back as the name of exactly this item, else the generated
// names prefix + index ("C0", "C1", ... or "X0", "X1", ...).
class MpsItemNames {
public:
    // names: the caller's names (null, or entries that may be null).
    // rows: constraint names, which must also differ from the objective row
    // and from the marker keyword.
    MpsItemNames(QX_context* ctx, int32_t count, char* const* names, char prefix, bool rows);
    // The name of item i; the text stays valid until the next call.
    const char* operator()(int32_t i);
    // True when some caller name could not be used.
    bool replaced() const { return replaced_; }

private:
    char* const* given_;  // null: generated names only
    char prefix_;
    bool replaced_ = false;
    char buffer_[24];
};

// The file's name of an item's generated name, e.g. "X12".
void generatedMpsName(char* buffer, char prefix, int32_t index);

}  // namespace quarix

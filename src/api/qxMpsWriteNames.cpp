// The names that the MPS writer puts into a file. The reader splits lines
// at white space, keeps at most 127 characters of a field and maps a name
// to the last item that carries it; so a caller's name is written only
// when each name of its kind is a usable field and unique. Otherwise the
// whole kind gets generated names, which are.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "api/qxMpsRead.h"
#include "api/qxMpsWrite.h"
#include "context/context.h"

namespace quarix {

void generatedMpsName(char* buffer, char prefix, int32_t index) { std::sprintf(buffer, "%c%d", prefix, index); }

namespace {

bool usableField(const char* name, bool row) {
    const size_t len = std::strlen(name);
    if (len == 0 || len > kMpsFieldSize - 1) return false;
    for (size_t k = 0; k < len; ++k)
        if (std::isspace(static_cast<unsigned char>(name[k]))) return false;
    // A row named like the objective row or the marker keyword reads as
    // something else.
    if (row && (std::strcmp(name, "OBJ") == 0 || std::strcmp(name, "'MARKER'") == 0)) return false;
    return true;
}

}  // namespace

MpsItemNames::MpsItemNames(QX_context* ctx, int32_t count, char* const* names, char prefix, bool rows)
    : given_(names), prefix_(prefix) {
    if (given_ == nullptr) return;
    MpsNameTable* seen = newNameTable(ctx, count);
    struct Release {
        MpsNameTable* t;
        ~Release() { freeNameTable(t); }
    } release{seen};
    char buffer[24];
    for (int32_t i = 0; i < count && !replaced_; ++i) {
        const char* name = names[i];
        if (name == nullptr) {
            generatedMpsName(buffer, prefix, i);
            name = buffer;
        }
        if (!usableField(name, rows) || nameTableFind(seen, name) >= 0)
            replaced_ = true;
        else
            nameTableInsert(ctx, seen, name, i);
    }
    if (replaced_) given_ = nullptr;
}

const char* MpsItemNames::operator()(int32_t i) {
    if (given_ != nullptr && given_[i] != nullptr) return given_[i];
    generatedMpsName(buffer_, prefix_, i);
    return buffer_;
}

}  // namespace quarix

// The seam record of a context (see test_seams.h).
#include <cstdlib>
#include <new>

#include "context/context.h"
#include "context/test_seams.h"

namespace quarix {

QxTestSeams& installTestSeams(QX_context* ctx) {
    if (ctx->testSeams == nullptr) {
        // Outside the typed allocators, so that a test's allocation-failure
        // countdown never counts the seams it installs.
        ctx->testSeams = static_cast<QxTestSeams*>(std::calloc(1, sizeof(QxTestSeams)));
        if (ctx->testSeams == nullptr) throw std::bad_alloc();
    }
    return *ctx->testSeams;
}

void releaseTestSeams(QX_context* ctx) {
    std::free(ctx->testSeams);
    ctx->testSeams = nullptr;
}

}  // namespace quarix

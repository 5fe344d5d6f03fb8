// The dense QR road (linsolver qr) as a back end: no sparse matrix, no
// analysis and no inertia. Its users factor the Jacobian as A' P = Q R and
// solve by the null-space method themselves (the barrier's bar_dense_qr);
// the row keeps the systems' bookkeeping uniform.
#include "platform/linsys_backends.h"

namespace quarix {

extern const LinsysOps kLinsysDenseQrOps = [] {
    LinsysOps o{};
    o.code = kBackendDenseQR;
    o.name = "dense QR";
    o.index = LinsysIndex::kNone;
    o.providesInertia = false;
    o.checksFactor = false;
    o.statusCodes = false;
    o.takesMaxitref = false;
    o.takesIneqsForm = true;
    o.inertiaBackend = kBackendMA57;
    return o;
}();

}  // namespace quarix

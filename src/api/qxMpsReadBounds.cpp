// The MPS reader's RHS, BOUNDS and RANGES passes and the row bounds that
// follow from the row types and right-hand sides. Every model-building call
// is checked: a call that fails ends the read with 16.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "api/qxMpsRead.h"
#include "context/context.h"

namespace quarix {

// Turns right-hand sides, variable bounds and ranges into bounds on the constraints and variables
// already added to the context. Right-hand sides are first collected in r->rhs and then applied by
// row type, so a row without an entry still gets its bound from the initial 0. The RANGES pass
// reads r->rhs and r->rowTypes again to move one side of those bounds, and must therefore run
// after the row bounds are set. Names are resolved through the row and column tables, which have
// to be filled before these passes start.
int readMpsRhsAndRowBounds(MpsReader* r) {
    QX_context* qc = r->qc;
    bool failed = false;
    const int rc = forEachMpsEntry(r, r->sections[kSecRhs], [&] {
        const int nf = scanMpsPairEntry(r);
        if (nf < 0) return refuseMpsField(r);
        if (nf == 0) {
            logPrintf(qc, "ERROR: Incorrect RHS in MPS file: %s\n", r->line);
            return kMpsRefused;
        }
        for (int p = 1; p + 1 < nf; p += 2) {
            double value = 0.0;
            if (!readMpsValue(r, r->fields[p + 1], &value)) return kMpsRefused;
            if (r->objRow[0] != '\0' && std::strcmp(r->fields[p], r->objRow) == 0) {
                // The right-hand side of the objective row is its negated constant.
                failed |= QX_add_obj_constant(qc, -value) != 0;
                continue;
            }
            const int32_t row = nameTableFind(r->rows, r->fields[p]);
            // A later entry for the same row replaces the earlier value, and a name that is not in
            // the table is passed over.
            if (row >= 0) r->rhs[row] = value;
        }
        // Tested after each line, so a failed objective constant ends the pass there.
        return failed ? kMpsBuildFailed : kMpsRead;
    });
    if (rc != kMpsRead) return rc;

    for (int32_t i = 0; i < r->numCons; ++i) {
        int done = 0;
        switch (r->rowTypes[i]) {
            case kRowE: done = QX_set_con_eqbnd(qc, i, r->rhs[i]); break;
            case kRowL: done = QX_set_con_upbnd(qc, i, r->rhs[i]); break;
            case kRowG: done = QX_set_con_lobnd(qc, i, r->rhs[i]); break;
            default:
                // N rows after the first are ordinary constraints without limits, so both sides
                // are opened.
                done = QX_set_con_lobnd(qc, i, -DBL_MAX);
                if (done == 0) done = QX_set_con_upbnd(qc, i, DBL_MAX);
                break;
        }
        if (done != 0) return kMpsBuildFailed;
    }
    return kMpsRead;
}

// Sets all lower bounds before the first entry is read, so that the entries, taken in file order,
// override the default and not the other way round.
int readMpsBounds(MpsReader* r) {
    QX_context* qc = r->qc;
    // Every variable starts at the lower bound 0.
    double* zeros = nullptr;
    // Holds the address of the pointer, so it frees the array allocated below on each way out of
    // the function.
    struct Release {
        double** p;
        ~Release() { freeDoubleArray(p); }
    } release{&zeros};
    // At least one element is requested, even for a model without variables.
    allocDoubleArray(qc, &zeros, std::max<int32_t>(r->numVars, 1));
    std::fill(zeros, zeros + r->numVars, 0.0);
    if (QX_set_var_lobnds_all(qc, zeros) != 0) return kMpsBuildFailed;

    return forEachMpsEntry(r, r->sections[kSecBounds], [&] {
        const int nf = scanMpsFields(r->line, r->fields);
        if (nf < 0) return refuseMpsField(r);
        const char* type = r->fields[0];
        // Compares the first two characters only.
        auto is = [type](const char* t) { return type[0] == t[0] && type[1] == t[1]; };
        // For these types the fourth field is required and must be a number; for the others it is
        // never looked at.
        const bool takesValue = is("UP") || is("LO") || is("FX") || is("LI") || is("UI");
        const bool known = takesValue || is("MI") || is("PL") || is("FR") || is("BV");
        if (!known) {
            logPrintf(qc, "ERROR: parsing MPS file: %s is not a valid identifier for bounds\n", type);
            return kMpsRefused;
        }
        // Type, bound-set name, column and, for most types, a value: a
        // shorter line would take the missing fields from somewhere else.
        if (nf < 3 || (takesValue && nf < 4)) {
            logPrintf(qc, "ERROR: Incorrect BOUNDS entry in MPS file: %s\n", r->line);
            return kMpsRefused;
        }
        // May be -1 for an unknown column. That is judged after the calls below, and the result is
        // then kMpsRefused even though "done" may be set as well.
        const int32_t j = nameTableFind(r->cols, r->fields[2]);
        double value = 0.0;
        if (takesValue && !readMpsValue(r, r->fields[3], &value)) return kMpsRefused;
        int done = 0;
        // Keeps the first failure. The call passed as argument is evaluated beforehand, so the
        // later calls of a type are still made.
        auto then = [&done](int rc) {
            if (done == 0) done = rc;
        };
        // The MPS convention for a negative upper bound of a variable that
        // is still at the lower bound 0: the variable is unbounded below.
        auto negativeUpper = [&] {
            // Reads the bound the context holds now, so the order of the lines counts. UP -3 on a
            // fresh column gives -infinity to -3, while LO -10 followed by UP -3 stays at -10 to
            // -3.
            double lo = 0.0;
            if (j < 0 || value >= 0.0 || QX_get_var_lobnd(qc, j, &lo) != 0 || lo != 0.0) return;
            logPrintf(qc,
                      "WARNING: Negative upper bound of column %s in MPS file; its lower bound 0 becomes -infinity.\n",
                      r->fields[2]);
            then(QX_set_var_lobnd(qc, j, -DBL_MAX));
        };
        if (is("UP")) {
            then(QX_set_var_upbnd(qc, j, value));
            negativeUpper();
        } else if (is("LO")) {
            then(QX_set_var_lobnd(qc, j, value));
        } else if (is("MI")) {
            then(QX_set_var_lobnd(qc, j, -DBL_MAX));
            then(QX_set_var_upbnd(qc, j, 0.0));
        } else if (is("PL")) {
            then(QX_set_var_upbnd(qc, j, DBL_MAX));
        } else if (is("FX")) {
            then(QX_set_var_fxbnd(qc, j, value));
        } else if (is("FR")) {
            then(QX_set_var_upbnd(qc, j, DBL_MAX));
            then(QX_set_var_lobnd(qc, j, -DBL_MAX));
        } else if (is("BV")) {
            // Binary is expressed as an integer variable between 0 and 1.
            then(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER));
            then(QX_set_var_lobnd(qc, j, 0.0));
            then(QX_set_var_upbnd(qc, j, 1.0));
        } else if (is("LI")) {
            then(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER));
            then(QX_set_var_lobnd(qc, j, value));
            then(QX_set_var_upbnd(qc, j, DBL_MAX));
        } else {
            then(QX_set_var_type(qc, j, QX_VARTYPE_INTEGER));
            then(QX_set_var_upbnd(qc, j, value));
            negativeUpper();
        }
        if (j < 0) {
            // The calls above have reported the index and the error state.
            logPrintf(qc, "ERROR: parsing MPS file: %s is not a valid identifier for bounds\n", r->fields[2]);
            return kMpsRefused;
        }
        return done != 0 ? kMpsBuildFailed : kMpsRead;
    });
}

// Widens a one-sided or equality row into an interval by moving one side and leaving the other as
// the RHS pass set it.
int readMpsRanges(MpsReader* r) {
    if (r->sections[kSecRanges] == 0) return kMpsRead;
    QX_context* qc = r->qc;
    return forEachMpsEntry(r, r->sections[kSecRanges], [&] {
        const int nf = scanMpsPairEntry(r);
        if (nf < 0) return refuseMpsField(r);
        // The first row name must be known. The objective row is not in the table, so an entry
        // that starts with it is refused too; an unknown name in the second pair is merely
        // skipped.
        if (nf == 0 || nameTableFind(r->rows, r->fields[1]) < 0) {
            logPrintf(qc, "ERROR: Uncorrect RANGE in MPS file %s.\n", r->line);
            return kMpsRefused;
        }
        for (int p = 1; p + 1 < nf; p += 2) {
            const int32_t i = nameTableFind(r->rows, r->fields[p]);
            if (i < 0) continue;
            double range = 0.0;
            if (!readMpsValue(r, r->fields[p + 1], &range)) return kMpsRefused;
            const double rhs = r->rhs[i];
            int done = 0;
            switch (r->rowTypes[i]) {
                // The sign picks the side for an equality row. With a right-hand side of 10, a
                // range of 4 gives 10 to 14 and a range of -4 gives 6 to 10; a range of 0 leaves
                // the row at 10.
                case kRowE:
                    done = range > 0.0 ? QX_set_con_upbnd(qc, i, rhs + range) : QX_set_con_lobnd(qc, i, rhs + range);
                    break;
                // The sign does not matter for L and G rows. With a right-hand side of 10 and a
                // range of 4 or -4, an L row becomes 6 to 10 and a G row 10 to 14.
                case kRowL: done = QX_set_con_lobnd(qc, i, rhs - std::fabs(range)); break;
                case kRowG: done = QX_set_con_upbnd(qc, i, rhs + std::fabs(range)); break;
                // An N row has no limit to measure a range from, so it stays free.
                default: break;
            }
            if (done != 0) return kMpsBuildFailed;
        }
        return kMpsRead;
    });
}

}  // namespace quarix

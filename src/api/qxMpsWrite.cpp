// Writing the linear and quadratic structure of a model, its bounds,
// variable types and objective constant as an MPS file that the reader of
// this library reads back to the same model (numbers keep six significant
// digits). Of the evaluation callbacks only the Jacobian patterns reach the
// file, as entries of value 0; L2-norm terms, constraint constants and
// complementarity pairs have no place in the format and are not written.
//
// What the reader needs, and the writer therefore does:
// - every field is separated from the next by a blank, also after names of
//   ten or more characters;
// - every variable has a COLUMNS line (a zero entry when it has no term),
//   so that the reader creates it in its place;
// - integer and binary variables stand between integer markers;
// - a row with two different finite bounds is a G row with a RANGES entry,
//   a row without finite bounds an N row, a variable bounded above only an
//   MI line followed by its upper bound.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

#include "api/api.h"
#include "api/qxMpsWrite.h"
#include "api/qxStructFrame.h"
#include "context/context.h"
#include "context/sort.h"

using namespace quarix;

namespace {

// The shortest text that reads back to exactly the same double, so that a
// written model keeps every digit of its data.
std::string mpsNumber(double v) {
    char buf[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// A name in a field of ten columns, followed by at least one blank.
void putName(FILE* f, const char* name) {
    const int len = static_cast<int>(std::strlen(name));
    std::fprintf(f, "%-10s", name);
    if (len >= 10) std::fputc(' ', f);
}

enum class RowKind { kE, kL, kG, kN, kRanged };

RowKind rowKind(double lo, double up, double bndrange) {
    if (lo == up) return RowKind::kE;
    const bool noLo = lo <= -bndrange;
    const bool noUp = up >= bndrange;
    if (noLo && noUp) return RowKind::kN;
    if (noLo) return RowKind::kL;
    if (noUp) return RowKind::kG;
    return RowKind::kRanged;
}

// Positions 0..n-1 ordered by key, equal keys in their order.
void orderByKey(QX_context* ctx, int64_t n, const int32_t* keys, int32_t numKeys, int64_t** order) {
    int32_t* sorted = nullptr;
    int64_t* counts = nullptr;
    allocInt64Array(ctx, order, std::max<int64_t>(n, 1));
    allocIntArray(ctx, &sorted, std::max<int64_t>(n, 1));
    allocInt64Array(ctx, &counts, std::max<int32_t>(numKeys, 1));
    if (n > 0) countingSortByKey32(keys, sorted, *order, counts, numKeys, n);
    freeIntArray(&sorted);
    freeInt64Array(&counts);
}

struct Writer {
    QX_context* qc;
    const QX_model* m;
    FILE* f;
    MpsItemNames& rowName;
    MpsItemNames& colName;
    int32_t n;
    int32_t numCons;
};

void writeRows(Writer& w, double bndrange) {
    const QxProblemData& p = w.qc->prob;
    std::fprintf(w.f, "ROWS\n N  OBJ\n");
    static const char* const kTypes[] = {" E  %s\n", " L  %s\n", " G  %s\n", " N  %s\n", " G  %s\n"};
    for (int32_t i = 0; i < w.numCons; ++i)
        std::fprintf(w.f, kTypes[static_cast<int>(rowKind(p.cLoBnds[i], p.cUpBnds[i], bndrange))], w.rowName(i));
}

void writeColumns(Writer& w) {
    QX_context* qc = w.qc;
    const QX_model* m = w.m;
    const QX_linStruct* lin = m->linStruct;
    int64_t* objOrder = nullptr;
    int64_t* jacOrder = nullptr;
    struct Release {
        int64_t **a, **b;
        ~Release() {
            freeInt64Array(a);
            freeInt64Array(b);
        }
    } release{&objOrder, &jacOrder};
    orderByKey(qc, lin->objNnz, lin->objIndexVars, w.n, &objOrder);
    orderByKey(qc, m->jacEntryCount, m->jacEntryVars, w.n, &jacOrder);

    std::fprintf(w.f, "COLUMNS\n");
    int64_t o = 0;
    int64_t e = 0;
    bool integerMode = false;
    const int32_t* types = qc->prob.xTypes;
    for (int32_t j = 0; j < w.n; ++j) {
        const bool integer = types != nullptr && types[j] != QX_VARTYPE_CONTINUOUS;
        if (integer != integerMode) {
            std::fprintf(w.f, integer ? "    MARKER                 'MARKER'                 'INTORG'\n"
                                      : "    MARKER                 'MARKER'                 'INTEND'\n");
            integerMode = integer;
        }
        bool written = false;
        for (; o < lin->objNnz && lin->objIndexVars[objOrder[o]] == j; ++o) {
            std::fputs("    ", w.f);
            putName(w.f, w.colName(j));
            std::fprintf(w.f, "OBJ       %s\n", mpsNumber(lin->objCoefs[objOrder[o]]).c_str());
            written = true;
        }
        for (; e < m->jacEntryCount && m->jacEntryVars[jacOrder[e]] == j; ++e) {
            const int64_t k = jacOrder[e];
            // Callback and quadratic entries carry the pattern only.
            const double value = isLinearJacEntry(m, k) ? m->jacEntryCoefs[k] : 0.0;
            std::fputs("    ", w.f);
            putName(w.f, w.colName(j));
            putName(w.f, w.rowName(m->jacEntryCons[k]));
            std::fprintf(w.f, "%s\n", mpsNumber(value).c_str());
            written = true;
        }
        if (!written) {
            // A zero entry on a constraint adds nothing but the variable; on
            // the objective row it would add an objective term.
            std::fputs("    ", w.f);
            putName(w.f, w.colName(j));
            if (w.numCons > 0)
                putName(w.f, w.rowName(0));
            else
                putName(w.f, "OBJ");
            std::fprintf(w.f, "0\n");
        }
    }
    if (integerMode) std::fprintf(w.f, "    MARKER                 'MARKER'                 'INTEND'\n");
}

// QUADOBJ with the stored Hessian coefficients of one triangle (2c for a
// term c*x_i^2); QCMATRIX blocks with each term's coefficient c.
void writeQuadratic(Writer& w) {
    const QX_model* m = w.m;
    const QX_quadStruct* quad = m->quadStruct;
    const int64_t count = m->hessEntryCount;
    if (count == 0) return;
    if (quad->objQuadFlag != nullptr && *quad->objQuadFlag == 1) {
        std::fprintf(w.f, "QUADOBJ\n");
        for (int64_t k = 0; k < count; ++k) {
            if (!isQuadHessEntry(m, k) || m->hessEntryCons[k] != -1) continue;
            std::fputs("    ", w.f);
            putName(w.f, w.colName(m->hessEntryVars1[k]));
            putName(w.f, w.colName(m->hessEntryVars2[k]));
            std::fprintf(w.f, "%s\n", mpsNumber(m->hessEntryCoefs[k]).c_str());
        }
    }
    if (quad->conHasQuad == nullptr) return;
    // The constraint terms grouped by constraint, each group in list order.
    int32_t* owners = nullptr;
    int64_t* order = nullptr;
    struct Release {
        int32_t** a;
        int64_t** b;
        ~Release() {
            freeIntArray(a);
            freeInt64Array(b);
        }
    } release{&owners, &order};
    allocIntArray(w.qc, &owners, count);
    for (int64_t k = 0; k < count; ++k) {
        const int32_t c = m->hessEntryCons[k];
        owners[k] = (isQuadHessEntry(m, k) && c >= 0 && c < w.numCons) ? c + 1 : 0;
    }
    orderByKey(w.qc, count, owners, w.numCons + 1, &order);
    int64_t t = 0;
    while (t < count && owners[order[t]] == 0) ++t;
    for (int32_t c = 0; c < w.numCons; ++c) {
        const bool has = quad->conHasQuad[c] == 1;
        if (has) std::fprintf(w.f, "QCMATRIX %s\n", w.rowName(c));
        for (; t < count && owners[order[t]] == c + 1; ++t) {
            if (!has) continue;
            const int64_t k = order[t];
            const int32_t i = m->hessEntryVars1[k];
            const int32_t j = m->hessEntryVars2[k];
            std::fputs("    ", w.f);
            putName(w.f, w.colName(i));
            putName(w.f, w.colName(j));
            std::fprintf(w.f, "%s\n", mpsNumber(i == j ? 0.5 * m->hessEntryCoefs[k] : m->hessEntryCoefs[k]).c_str());
        }
    }
}

void writeRhsAndRanges(Writer& w, double bndrange) {
    const QxProblemData& p = w.qc->prob;
    std::fprintf(w.f, "RHS\n");
    // The reader adds the negated right-hand side of the objective row to
    // the objective constant.
    const double constant = w.m->objConstant != nullptr ? *w.m->objConstant : 0.0;
    if (constant != 0.0) std::fprintf(w.f, "    RHS       OBJ       %s\n", mpsNumber(-constant).c_str());
    bool ranged = false;
    for (int32_t i = 0; i < w.numCons; ++i) {
        const RowKind kind = rowKind(p.cLoBnds[i], p.cUpBnds[i], bndrange);
        if (kind == RowKind::kN) continue;
        ranged |= kind == RowKind::kRanged;
        std::fputs("    RHS       ", w.f);
        putName(w.f, w.rowName(i));
        std::fprintf(w.f, "%s\n", mpsNumber(kind == RowKind::kL ? p.cUpBnds[i] : p.cLoBnds[i]).c_str());
    }
    if (!ranged) return;
    std::fprintf(w.f, "RANGES\n");
    for (int32_t i = 0; i < w.numCons; ++i) {
        if (rowKind(p.cLoBnds[i], p.cUpBnds[i], bndrange) != RowKind::kRanged) continue;
        std::fputs("    RNG       ", w.f);
        putName(w.f, w.rowName(i));
        std::fprintf(w.f, "%s\n", mpsNumber(p.cUpBnds[i] - p.cLoBnds[i]).c_str());
    }
}

void writeBounds(Writer& w) {
    const QxProblemData& p = w.qc->prob;
    std::fprintf(w.f, "BOUNDS\n");
    auto line = [&](const char* type, int32_t j, const double* value) {
        std::fprintf(w.f, " %s BND       ", type);
        if (value == nullptr) {
            std::fprintf(w.f, "%s\n", w.colName(j));
            return;
        }
        putName(w.f, w.colName(j));
        std::fprintf(w.f, "%s\n", mpsNumber(*value).c_str());
    };
    for (int32_t j = 0; j < w.n; ++j) {
        const double lo = p.xLoBnds[j];
        const double up = p.xUpBnds[j];
        const int32_t type = p.xTypes != nullptr ? p.xTypes[j] : QX_VARTYPE_CONTINUOUS;
        if (lo == -DBL_MAX && up == DBL_MAX) {
            line("FR", j, nullptr);
        } else if (lo == -DBL_MAX && up == 0.0) {
            line("MI", j, nullptr);
        } else if (lo == up) {
            line("FX", j, &lo);
        } else if (type == QX_VARTYPE_BINARY && lo == 0.0 && up == 1.0) {
            line("BV", j, nullptr);
        } else {
            // Integer and binary variables keep their type from the markers;
            // MI sets the upper bound 0, which the upper bound line replaces.
            const bool integer = type != QX_VARTYPE_CONTINUOUS;
            if (lo == -DBL_MAX)
                line("MI", j, nullptr);
            else if (lo != 0.0)
                line(integer ? "LI" : "LO", j, &lo);
            if (up < DBL_MAX) line(integer ? "UI" : "UP", j, &up);
        }
    }
}

}  // namespace

extern "C" QX_API int QX_write_mps_file(QX_context* qc, const char* filename) {
    const char* name = "QX_write_mps_file";
    if (checkContext(qc, 0, name) != 0) return QX_RC_BAD_QXPTR;
    if (qc->model == nullptr) {
        logPrintf(qc, "ERROR: QX_new*() must be called before calling %s().\n", name);
        return QX_RC_ILLEGAL_CALL;
    }
    return qxGuard(qc, [&] {
        UnwindPoint unwind(qc);
        QxProblemData& p = qc->prob;
        const bool useNames = p.namesGiven == 1;
        MpsItemNames rowName(qc, p.numCons, useNames ? p.cNames : nullptr, 'C', true);
        MpsItemNames colName(qc, p.numVars, useNames ? p.xNames : nullptr, 'X', false);
        if (rowName.replaced())
            logPrintf(qc, "WARNING: Some constraint names cannot be read back from an MPS file; %s()\n"
                          "         writes the names C0, C1, ... instead.\n",
                      name);
        if (colName.replaced())
            logPrintf(qc, "WARNING: Some variable names cannot be read back from an MPS file; %s()\n"
                          "         writes the names X0, X1, ... instead.\n",
                      name);

        const char* shown = filename != nullptr ? filename : "(null)";
        FILE* f = filename != nullptr ? openOutputFile(qc, filename, 0, -1) : nullptr;
        if (f == nullptr) {
            logPrintf(qc, "*** Could not open '%s' for output.\n", shown);
            return 0;
        }
        struct Close {
            FILE* f;
            ~Close() {
                if (f != nullptr) std::fclose(f);
            }
        } closer{f};

        std::fprintf(f, "*   DUMP LP SUBPROBLEM IN MPS FORMAT\n");
        // A line end inside the file name would start a line of its own.
        std::fputs("NAME          ", f);
        for (const char* c = filename; *c != '\0'; ++c) std::fputc(*c == '\n' || *c == '\r' ? ' ' : *c, f);
        std::fputc('\n', f);
        if (p.objGoal == QX_OBJGOAL_MAXIMIZE) std::fprintf(f, "OBJSENSE\n    MAX\n");

        Writer w{qc, qc->model, f, rowName, colName, p.numVars, p.numCons};
        const double bndrange = qc->opt.bndrange > 0.0 ? qc->opt.bndrange : 1e20;
        writeRows(w, bndrange);
        writeColumns(w);
        writeQuadratic(w);
        writeRhsAndRanges(w, bndrange);
        writeBounds(w);
        std::fprintf(f, "ENDATA\n");

        const bool failed = std::ferror(f) != 0;
        closer.f = nullptr;
        if (std::fclose(f) != 0 || failed) logPrintf(qc, "*** Could not write '%s' completely.\n", shown);
        return 0;
    });
}

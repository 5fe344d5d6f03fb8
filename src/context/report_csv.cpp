// The CSV statistics file: one header line per solve and one record of
// problem and solve statistics, followed by the value of every integer and
// double option, semicolon-separated (every field ends in ";").
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "context/context.h"
#include "context/reports.h"
#include "params/option_values.h"
#include "params/params.h"

namespace quarix {

namespace {

const char kDefaultCsvName[] = "quarix_solve.csv";
// Both ends are included in the scan. The header and the records walk the same range through
// optionColumn, which keeps the option names above their values.
const int kFirstOptionId = 1001;
const int kLastOptionId = 3005;
const size_t kOptionNameBuffer = 200;

// The order of these names is the order in which writeCsvRecord prints its fields; a column added
// or moved here needs the same change there. The string ends in ";" so that the option columns can
// follow directly.
const char kCsvHeader[] =
    "qxl_version;os;minimize;pb_type;pb_obj;pb_n;pb_m;pb_nbb;pb_nba;pb_nbba;pb_nfixed;pb_nfree;pb_bin;"
    "pb_int;pb_mleq;pb_mqeq;pb_mnleq;pb_mlineq;pb_qineq;pb_mnlineq;pb_mrange;pb_mcomps;pb_nnzJ;pb_nnzH;"
    "pb_nres;pb_nnzResJ;pb_size;pb_densJ;pb_densH;slv_rc;slv_obj;slv_feas;slv_absfeas;slv_relfeas;"
    "slv_absopt;slv_relopt;slv_niter;slv_ncg;slv_feval;slv_gradeval;slv_hesseval;slv_hessveceval;"
    "slv_nodes;slv_realtime;slv_cputime;slv_evaltime;";

enum OptionKind { kNotAColumn = -1, kIntOption = 0, kDoubleOption = 1 };

// The kind of option id as a CSV column: integer and double options are
// columns when the catalogue knows their name, the name's id and the type;
// string options never are.
OptionKind optionColumn(QX_context* ctx, int id, char* name) {
    // On success the name stays in the caller's buffer, where the header prints it and valueInUse
    // looks it up.
    if (QXL_get_param_name(ctx, id, name, kOptionNameBuffer) != 0) return kNotAColumn;
    // The id lookup of QXL_get_param_id without its deprecation warning: a
    // CSV column is no reason to warn about an option the user never named.
    if (optionIdOfName(name) == 0) return kNotAColumn;
    // Starts at a value that matches neither column type.
    int type = -1;
    if (QXL_get_param_type(ctx, id, &type) != 0) return kNotAColumn;
    if (type == 0) return kIntOption;
    if (type == 1) return kDoubleOption;
    return kNotAColumn;
}

// The solve follows the resolved values of these options (AUTO replaced),
// so the record shows those instead of the settings.
bool valueInUse(const QX_context* ctx, const char* name, int* value) {
    const QxValuesInUse& u = ctx->inUse;
    struct Resolved {
        const char* name;
        int32_t value;
    };
    // Built anew on each call from the context, so it shows the values of the solve being
    // recorded. An option missing from this table is written with its plain setting.
    const Resolved table[] = {
        {"algorithm", u.algorithm},         {"bar_murule", u.bar_murule},
        {"bar_initpt", u.bar_initpt},       {"maxit", u.maxit},
        {"bar_penaltyrule", u.bar_penaltyrule}, {"bar_penaltycons", u.bar_penaltycons},
        {"linsolver", u.linsolver},         {"bar_switchrule", u.bar_switchrule},
        {"act_qpalg", u.act_qpalg},         {"linesearch", u.linesearch},
    };
    for (const Resolved& r : table) {
        if (strcasecmp(r.name, name) == 0) {
            *value = r.value;
            return true;
        }
    }
    return false;
}

// The first match wins, so the order matters: a least-squares problem is "lsq" even if it is also
// linear, and the integer counts only separate "nlp" from "minlp". Those counts come from
// printProblemCharacteristics, which has to run before the record is written.
const char* problemType(const QX_context* ctx) {
    if (ctx->leastSquares) return "lsq";
    if (ctx->pre.linearProgram) return "lp";
    if (ctx->pre.quadraticProgram) return "qp";
    if (ctx->pre.qcqp) return "qcqp";
    if (ctx->pbCounts.numBinaryVars + ctx->pbCounts.numIntegerVars == 0) return "nlp";
    return "minlp";
}

void writeOptionValues(QX_context* ctx, FILE* f) {
    char name[kOptionNameBuffer];
    for (int id = kFirstOptionId; id <= kLastOptionId; ++id) {
        const OptionKind kind = optionColumn(ctx, id, name);
        if (kind == kDoubleOption) {
            double v = 0.0;
            if (QXL_get_double_param(ctx, id, &v) == 0) std::fprintf(f, "%e;", v);
        } else if (kind == kIntOption) {
            int v = 0;
            // The resolved value has priority; the setting is read only when valueInUse does not
            // know the name.
            if (valueInUse(ctx, name, &v) || QXL_get_int_param(ctx, id, &v) == 0) std::fprintf(f, "%d;", v);
        }
    }
}

}  // namespace

// Does nothing when the option is off or a file is already open, so repeated calls keep the same
// file. If opening fails, a message is logged and csvFile stays null, which makes the header and
// record writers return at once while the solve goes on.
void openCsvFile(QX_context* ctx) {
    if (ctx->opt.out_csvinfo == kOptionOff || ctx->csvFile != nullptr) return;
    const char* name = ctx->opt.out_csvname ? ctx->opt.out_csvname : kDefaultCsvName;
    ctx->csvFile = openOutputFile(ctx, name, 1, -1);
    if (ctx->csvFile == nullptr) logPrintf(ctx, "*** Could not open '%s' for output.\n", name);
}

void writeCsvHeader(QX_context* ctx) {
    FILE* f = ctx->csvFile;
    if (f == nullptr) return;
    std::fputs(kCsvHeader, f);
    char name[kOptionNameBuffer];
    for (int id = kFirstOptionId; id <= kLastOptionId; ++id)
        if (optionColumn(ctx, id, name) != kNotAColumn) std::fprintf(f, "opt_%s;", name);
    std::fputc('\n', f);
    // Flushed so that the header is handed to the system before the solve starts adding its
    // record.
    std::fflush(f);
}

// The file belongs to owner, while the statistics and option values come from solved; the two may
// be different contexts. The fields have to be printed in the order of kCsvHeader, each closed by
// ";", with the option values last.
void writeCsvRecord(QX_context* owner, QX_context* solved, int returnCode, double objective,
                    double absFeasError, double relFeasError, double absOptError, double relOptError) {
    FILE* f = owner->csvFile;
    if (f == nullptr) return;
    const QX_context* s = solved;
    const QxProblemData& p = s->prob;
    const QxProblemCounts& k = s->pbCounts;

    char release[kReleaseTextLength + 1];
    releaseText(release);
    // Only the text after the first blank is written, or the whole text if it has none.
    const char* blank = std::strchr(release, ' ');
    std::fprintf(f, "%s;", blank ? blank + 1 : release);
    std::fputs("linux;", f);
    std::fputs(p.objGoal == 1 ? "-1;" : "1;", f);
    std::fprintf(f, "%s;", problemType(s));
    std::fprintf(f, "%d;", p.objType);
    std::fprintf(f, "%d;%d;", p.numVars, p.numCons);
    std::fprintf(f, "%d;%d;%d;%d;%d;%d;%d;", k.numVarsBelowOnly, k.numVarsAboveOnly, k.numVarsBothBounds,
                 k.numVarsFixed, k.numVarsFree, k.numBinaryVars, k.numIntegerVars);
    std::fprintf(f, "%d;%d;%d;%d;%d;%d;%d;%d;", k.numLinearEq, k.numQuadraticEq, k.numNonlinearEq,
                 k.numLinearIneq, k.numQuadraticIneq, k.numNonlinearIneq, k.numRange, s->eval.numCompCons);
    std::fprintf(f, "%lld;%lld;", static_cast<long long>(p.jacNnz), static_cast<long long>(p.hessNnz));
    // The two residual columns are filled with zeros for other problems, so that the later fields
    // keep their place.
    if (s->leastSquares)
        std::fprintf(f, "%d;%lld;", p.numRsds, static_cast<long long>(p.rsdJacNnz));
    else
        std::fputs("0;0;", f);
    std::fprintf(f, "%d;", p.numVars + p.numCons);
    // Densities from single-precision counts; an empty problem gives the
    // quotients of a division by zero.
    const float fn = static_cast<float>(p.numVars);
    const float fm = static_cast<float>(p.numCons);
    // Share of the full m by n matrix: 10 nonzeros with 5 constraints and 4 variables give 10 / 20
    // = 0.5.
    const float densJ = static_cast<float>(p.jacNnz) / (fm * fn);
    // Measured against one triangle with its diagonal, n(n+1)/2 entries: 5 nonzeros with 4
    // variables give 5 / 10 = 0.5.
    const double densH = static_cast<float>(p.hessNnz) / (0.5 * fn * (fn + 1.0f));
    std::fprintf(f, "%12.5f;%12.5f;", static_cast<double>(densJ), densH);

    std::fprintf(f, "%d;", returnCode);
    std::fprintf(f, "%22.14e;", objective);
    // For a mixed-integer problem feasible means that an incumbent was found; otherwise the flag
    // of the final point is used.
    const int feasible = s->isMip ? (s->mip.mipIncumbentFound != 0 ? 1 : 0) : s->bar.meas.finalPointFeasible;
    std::fprintf(f, "%d;", feasible);
    std::fprintf(f, "%8.2e;%8.2e;", absFeasError, relFeasError);
    std::fprintf(f, "%8.2e;%8.2e;", absOptError, relOptError);
    std::fprintf(f, "%d;%d;%d;%d;%d;%d;", s->numIters, s->numCGiters, s->numFCevals, s->numGAevals, s->numHevals,
                 s->numHVevals);
    std::fprintf(f, "%d;", s->isMip ? s->mip.mipNumNodes : 0);
    QXL_timers* t = s->timers;
    // Without timers the three times are written as 0, which keeps the number of fields.
    const double realTime = t ? timerElapsedWall(t, QX_WALL_SOLVE) : 0.0;
    const double cpuTime = t ? timerElapsedCpu(t, QX_CPU_SOLVE) : 0.0;
    const double evalTime = t ? t->wallTotal[QX_WALL_EVAL_TOTAL] : 0.0;
    std::fprintf(f, "%12.5f;%10.3f;%12.5f;", realTime, cpuTime, evalTime);

    writeOptionValues(solved, f);
    std::fputc('\n', f);
    std::fflush(f);
}

void closeCsvFile(QX_context* ctx) {
    if (ctx->csvFile != nullptr) {
        std::fclose(ctx->csvFile);
        // Clearing the pointer makes a second close harmless and lets openCsvFile open a file
        // again.
        ctx->csvFile = nullptr;
    }
}

}  // namespace quarix

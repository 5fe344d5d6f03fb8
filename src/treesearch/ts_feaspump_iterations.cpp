// The feasibility pump's iteration: fixed solve, distance solve, rounding,
// the unit flip against short cycles and the perturbation against long ones.
#include <algorithm>
#include <cmath>
#include <utility>

#include "treesearch/ts_heuristic_tasks.h"
#include "treesearch/ts_utils.h"

namespace quarix {

namespace {

// A draw moves a candidate when max(r - kDrawShift, 0) plus its distance
// exceeds one half.
const double kDrawShift = 0.3;
// The cap holds within one pump iteration, as the counter it is compared with starts again at zero
// in the next.
const int64_t kMaxPerturbations = 100;
const int32_t kGeneralInteger = 1;
const int32_t kBinary = 2;

bool candidate(const PumpModel& m, const std::vector<double>& rounded, const double* x, size_t j) {
    if (!isIntegerType(m.types[j]) || m.up[j] - m.lo[j] < 0.5 || rounded[j] == x[j]) return false;
    return rounded[j] > x[j] ? rounded[j] - 1.0 >= m.lo[j] : rounded[j] + 1.0 <= m.up[j];
}

// The callers check candidate first: with equal values this would step upwards.
void moveTowards(std::vector<double>* rounded, const double* x, size_t j) {
    (*rounded)[j] += (*rounded)[j] > x[j] ? -1.0 : 1.0;
}

}  // namespace

// The comparison is exact, since both vectors hold rounded values, and continuous variables are
// ignored. Writing it as a negated equality makes a NaN count as a difference.
bool sameIntegerAssignment(const std::vector<int32_t>& types, const std::vector<double>& a,
                           const std::vector<double>& b) {
    for (size_t j = 0; j < types.size(); ++j)
        if (isIntegerType(types[j]) && !(a[j] == b[j])) return false;
    return true;
}

// A binary displaces a general integer whatever the distances, but not the reverse. Within one
// type the larger distance wins and a tie keeps the lower index. The result is -1 when no variable
// can move.
int64_t pumpFlipCandidate(const PumpModel& m, const std::vector<double>& rounded, const double* x) {
    int64_t best = -1;
    for (size_t j = 0; j < m.types.size(); ++j) {
        if (!candidate(m, rounded, x, j)) continue;
        if (best < 0) {
            best = static_cast<int64_t>(j);
            continue;
        }
        const size_t b = static_cast<size_t>(best);
        const bool binaryOverGeneral = m.types[b] == kGeneralInteger && m.types[j] == kBinary;
        const bool fartherOfSameType =
            m.types[b] == m.types[j] && std::fabs(rounded[j] - x[j]) > std::fabs(rounded[b] - x[b]);
        if (binaryOverGeneral || fartherOfSameType) best = static_cast<int64_t>(j);
    }
    return best;
}

// The divisor is 2^64. The largest engine values round up to it when converted to double, which
// would give exactly 1.0, so such a draw is pulled just below 1.
double pumpDraw(std::mt19937_64& engine) {
    // The conversion is written out: the library's distributions differ
    // between versions, and the pump's draws must not.
    const double r = static_cast<double>(engine()) / 18446744073709551616.0;
    return r < 1.0 ? r : std::nextafter(1.0, 0.0);
}

// At distance 0.4 a draw of 0.45 gives 0.15 + 0.4 = 0.55 and moves the variable, while 0.35 gives
// 0.45 and leaves it. A draw is spent on candidates alone, so the order of the variables shapes
// the sequence.
void pumpPerturb(const PumpModel& m, std::vector<double>* rounded, const double* x, std::mt19937_64& engine) {
    for (size_t j = 0; j < m.types.size(); ++j) {
        if (!candidate(m, *rounded, x, j)) continue;
        const double r = pumpDraw(engine);
        if (std::max(r - kDrawShift, 0.0) + std::fabs((*rounded)[j] - x[j]) > 0.5) moveTowards(rounded, x, j);
    }
}

PumpResult runPumpIterations(PumpSolves& solves, std::vector<double> rounded, int64_t max_iterations, bool perturb) {
    // The constant seed makes a run repeatable for the same solve results.
    std::mt19937_64 engine(0);
    std::vector<std::vector<double>> history{rounded};
    PumpResult result;
    int64_t& k = result.iterations;
    for (;;) {
        const PumpSolves::Outcome fixed = solves.solve_fixed(rounded);
        if (fixed == PumpSolves::kFeasible) result.found = true;
        if (fixed != PumpSolves::kGoOn) break;
        if (solves.solve_distance(rounded) == PumpSolves::kStop) break;
        const double* x = solves.point();
        const PumpModel& model = solves.model();
        rounded = solves.round(x);
        bool finish = false;
        // The first round skips the cycle tests.
        if (k > 0) {
            if (sameIntegerAssignment(model.types, rounded, history.back())) {
                // Repeating the last rounding would repeat the same solves, so one variable is
                // flipped. The flip comes before the history scan because it may recreate an older
                // rounding.
                const int64_t j = pumpFlipCandidate(model, rounded, x);
                if (j >= 0) moveTowards(&rounded, x, static_cast<size_t>(j));
            }
            int64_t perturbations = 0;
            for (size_t h = 0; h < history.size() && !finish; ++h) {
                if (!sameIntegerAssignment(model.types, rounded, history[h])) continue;
                if (!perturb) {
                    finish = true;
                    break;
                }
                pumpPerturb(model, &rounded, x, engine);
                ++result.perturbations;
                if (++perturbations == kMaxPerturbations) {
                    finish = true;
                    break;
                }
                // The loop's increment wraps this to 0. A perturbed rounding may match an entry
                // that was already passed.
                h = static_cast<size_t>(-1);  // scan again from the oldest entry
            }
        }
        if (finish) break;
        history.push_back(rounded);
        if (++k == max_iterations) break;
    }
    return result;
}

}  // namespace quarix

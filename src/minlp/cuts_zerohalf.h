// The zero-half separator's steps: {0,1/2}-Chvatal-Gomory cuts of an
// all-integer system A x (sense) b with integer bounds at a point x*. The
// system is reduced modulo 2, its rows and bounds become the edges of a
// separation graph, odd cycles of weight below 1 give cuts, and when they
// give none a tabu search over row combinations looks for them directly.
#pragma once

#include <cstdint>
#include <vector>

struct QX_context;
struct MINLPcutRows;

namespace quarix {

// The system handed to the separator; every array is read only.
struct ZHinput {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t nonzeros = 0;
    const int32_t* rowStart = nullptr;
    const int32_t* rowLength = nullptr;
    const int32_t* colIndex = nullptr;
    const int32_t* coef = nullptr;
    const int32_t* lb = nullptr;  // columns entries
    const int32_t* ub = nullptr;
    const int32_t* rhs = nullptr;
    const char* sense = nullptr;  // 'L', 'G' or 'E'
    const double* point = nullptr;
};

// Possible weakenings of a column.
enum ZhWeakening : int16_t { kZhWeakNone = -1, kZhWeakEven = 0, kZhWeakOdd = 1, kZhWeakBoth = 2 };
// Weakening types: the bound a column is moved to.
enum ZhBoundType : int16_t { kZhLower = 0, kZhUpper = 1 };

struct ZHparitySystem {
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t oddEntries = 0;
    std::vector<int32_t> rowStart, oddCount, oddColumns;
    std::vector<int64_t> gcd;  // |INT32_MIN| does not fit 32 bits
    std::vector<int16_t> rhsParity, rowDeleted, colDeleted;
    std::vector<int16_t> possible, evenType, oddType;
    std::vector<double> slack, evenLoss, oddLoss, minLoss;
    const double* point = nullptr;
};

struct ZHweakening {
    std::vector<int32_t> columns;
    std::vector<int16_t> type;  // ZhBoundType per column
};

struct ZHcut {
    std::vector<int32_t> columns;  // ascending
    std::vector<int32_t> coef;
    int32_t rhs = 0;
    char sense = 'L';
    double violation = 0.0;
};

constexpr int32_t kZhMaxCuts = 100;
// A cut is kept when violated by more than this.
constexpr double kZhMinViolation = 0.0011;
// Slack above which a row or combination can give no violated cut.
constexpr double kZhMaxSlack = 0.9999;

struct ZHcutList {
    std::vector<ZHcut> cuts;
    int32_t moves = 0;  // moves of the tabu search that made the list
    bool full() const { return static_cast<int32_t>(cuts.size()) >= kZhMaxCuts; }
    // Appends the cut unless an identical one is listed; 1 when appended.
    int32_t addUnique(ZHcut cut);
};

// Returns 0 when built, -1 for an infeasible row (the system is then
// incomplete).
int32_t ZHbuildParitySystem(QX_context* work, const ZHinput& in, ZHparitySystem* ps);

// The dynamic program over the columns' cheapest weakenings: 2 both
// parities, 1 odd only, 0 even only, -1 none. The slacks are set in any case.
int32_t ZHbestWeakening(QX_context* work, int32_t count, const int32_t* columns, int32_t initialParity,
                        double initialSlack, double* evenSlack, double* oddSlack, ZHweakening* even,
                        ZHweakening* odd, int32_t onlyOdd, int32_t onlyViolated, const ZHparitySystem& ps);

// Weakens the odd columns of a combination (coefficients over all columns,
// rhs) to an odd result, halves and rounds. Returns 1 with the halved
// coefficients in coef and the rhs in *rhs and the expected violation in
// *violation, 0 when no odd weakening exists (or, with onlyViolated, the
// combination cannot be violated), -1 on a parity error.
// Sums are kept in 64 bits so that no combination of 32-bit rows overflows.
int32_t ZHfinishCut(QX_context* work, const ZHparitySystem& ps, const ZHinput& in, std::vector<int64_t>* coef,
                    int64_t* rhs, double* violation, int32_t onlyViolated);
// The cut of halved coefficients: nonzeros in column order, sense 'L' and
// its violation at x*. False when a value leaves the 32-bit range.
bool zhCutOf(const std::vector<int64_t>& coef, int64_t rhs, const double* point, ZHcut* cut);

// An edge of the separation graph by its columns (the special node is
// column n), as the graph ended up.
struct ZHedge {
    int32_t from, to;
    double weight;
    int32_t parity;
    int32_t row;  // -1 for a bound edge
};
// The odd-cycle separation; edges, when given, receives the graph's edges.
ZHcutList ZHbasicSeparation(QX_context* work, const ZHparitySystem& ps, const ZHinput& in,
                            std::vector<ZHedge>* edges = nullptr);

// Start-row source of one search: a fixed-seed generator of its own, so
// that the same system gives the same cuts in every run and thread.
struct ZHrandom {
    uint32_t state = 12345u;
    uint32_t next();
};

ZHcutList ZHtabuSearch(QX_context* work, const ZHparitySystem& ps, const ZHinput& in);

// Exposed for tests of the search's rules.
int32_t zhTabuStartRow(const ZHparitySystem& ps, const std::vector<int32_t>& lastMove, ZHrandom* random);
int32_t zhTabuRaisePeriod(int32_t period, int32_t rows);
int32_t zhTabuLowerPeriod(int32_t period);
// A row in the combination may leave while others stay; a row outside may
// join while two rows stay outside.
bool zhTabuMoveAllowed(bool inside, int32_t rowCount, int32_t rows);

// The separator: 1 with cuts (the arrays allocated on work, the caller's),
// 0 none, -1 when the parity system cannot be built.
struct ZHoutput {
    int32_t count = 0;
    int32_t nonzeros = 0;
    int32_t* start = nullptr;
    int32_t* length = nullptr;
    int32_t* colIndex = nullptr;
    int32_t* coef = nullptr;
    int32_t* rhs = nullptr;
    char* sense = nullptr;
};
int32_t ZHseparate(QX_context* work, const ZHinput& in, ZHoutput* out);

// The separator's system made from the integer rows of a node's row set.
struct ZHinputArrays {
    std::vector<int32_t> start, length, colIndex, coef, lb, ub, rhs;
    std::vector<char> sense;
    std::vector<int32_t> sourceRow;  // per row its position in the row set
    ZHinput view(int32_t columns, const double* point) const;
};
// Filters the row set at x and fills the arrays; returns the rows kept.
int32_t zhInputFromRows(QX_context* ctx, const MINLPcutRows* rows, const double* x, ZHinputArrays* w);
void zhFreeOutput(ZHoutput* out);

}  // namespace quarix

// What the subproblem builders share: the GUB rows of a node's path and the
// bounds that hold along it.
#pragma once

#include <cstdint>
#include <vector>

#include "minlp/minlp.h"
#include "minlp/minlp_inherit_cuts.h"

namespace quarix {

// The restart mode that marks a sub-context to be solved as continuous.
constexpr int kSubproblemContinuous = 2;

struct NodeGubCount {
    int32_t decisions = 0;  // GUB decisions on the path, two rows each
    int64_t nonzeros = 0;
};

NodeGubCount NODEcountGubRows(const MINLPnode* node);
// Two rows per GUB decision, from the node up to the root: the zero list
// with bounds [0, 0], then the one list with bounds [1, 1].
void NODEaddGubRows(const MINLPnode* node, NodeRowArrays* rows);
// Raises lo and lowers up to the bounds of every decision on the path.
void NODEtightenAlongPath(const MINLPnode* node, std::vector<double>* lo, std::vector<double>* up);

}  // namespace quarix

// ---- What every builder shares: added rows, start points, loading ---------
namespace quarix {

// Rows and nonzeros added to a sub-context. Row data is indexed by the row's
// number in the sub-context (entries below `first` stay unused), so that the
// store's and the pools' copy routines write in place; nonzeros count from 0.
// Nonzeros may also fall in rows below `first` (slack columns of the model's
// rows).
struct NodeAddedRows {
    int32_t first = 0;
    int32_t next = 0;
    int64_t nextNz = 0;
    std::vector<int32_t> marks;
    std::vector<double> lo, up;
    std::vector<int32_t> rowIdx, colIdx;
    std::vector<double> values;

    NodeAddedRows(int32_t firstRow, int32_t added, int64_t nonzeros);
    // The view that NODEaddGubRows and NODEaddPoolRows write through.
    NodeRowArrays view();
    void advance(const NodeRowArrays& v) { next = v.next, nextNz = v.nextNz; }
};

// The node's GUB rows with coefficient 1.0 on every nonzero.
void NODEappendGubRows(const MINLPnode* node, NodeAddedRows* rows);
// Every row of the store (null counts as empty) with its coefficients.
void NODEappendStoreRows(const MINLPlinCons* store, NodeAddedRows* rows);
// One row lo <= sum coefs[k] x[cols[k]] <= up.
void NODEappendRow(NodeAddedRows* rows, double lo, double up, int32_t count, const int32_t* cols,
                   const double* coefs);
// One nonzero in an existing row.
void NODEappendNonzero(NodeAddedRows* rows, int32_t row, int32_t col, double coef);
// Adds the rows with their bounds and every nonzero as linear structure; 0,
// or the first failing call's code.
int32_t NODEloadAddedRows(QX_context* sc, const NodeAddedRows& rows);
// The sizes of a subproblem that keeps the parent's model: addedVars
// variables and addedRows rows (with addedNz nonzeros) of the builder's own,
// then the node's GUB rows and the store's rows.
struct NodeSubSize {
    NodeGubCount gubs;
    int32_t nSub = 0;
    int32_t mSub = 0;
    int64_t addedNz = 0;  // all nonzeros beyond the parent's Jacobian
};
NodeSubSize NODEsizeSubproblem(const QX_context* parent, const MINLPnode* node, const MINLPlinCons* store,
                               int32_t addedVars, int32_t addedRows, int64_t addedNz);
// NODEnewSubContext with those sizes for a subproblem that is not the root
// relaxation; false when the context could not be made.
bool NODEopenSubContext(QX_context* parent, MINLPnode* node, const NodeSubSize& size);
// A fresh sub-context that holds the parent's model with n variables: adds
// the variables beyond n, sets the bounds of all lo.size() variables and
// loads the rows; 0 or the failing call's code.
int32_t NODEloadFresh(QX_context* sc, int32_t n, const std::vector<double>& lo, const std::vector<double>& up,
                      const NodeAddedRows& rows);
int32_t NODEstoreRows(const MINLPlinCons* store);
int64_t NODEstoreNonzeros(const MINLPlinCons* store);

// A start point in the subproblem's dimensions: nSub values, and mSub
// constraint multipliers followed by nSub bound multipliers.
struct NodeStart {
    std::vector<double> x, duals;
    int32_t mSub = 0;
    NodeStart(int32_t nSub, int32_t mSub);
    // The first n values of x from point (null leaves zeros); with
    // multipliers also the parent's m constraint and n bound multipliers.
    void fromParent(const QX_context* parent, const double* point, bool multipliers);
};
// The context's own point and multipliers are its start when the caller
// gave one.
bool NODEparentHasStart(const QX_context* parent);
// The node's stored point when it has one of n values or more, else null.
const double* NODEstoredPoint(const MINLPnode* node, int32_t n);
// Sets x and both multiplier arrays as initial values; 0 or the code.
int32_t NODEsetStartValues(QX_context* sc, const NodeStart& start);

// The handed-in path: the start values, the bounds (the context must have
// exactly lo.size() variables), the mark to solve it as continuous and, when
// statusSource is given, its basis statuses. 0 or the first failing code.
int32_t NODEreloadGiven(QX_context* sc, const QX_context* parent, const NodeStart& start,
                        const std::vector<double>& lo, const std::vector<double>& up,
                        const MINLPnode* statusSource);
// Bounds lo and up of the first n variables with every integer and binary
// variable fixed to its value.
void NODEfixIntegers(const QX_context* parent, const int32_t* values, std::vector<double>* lo,
                     std::vector<double>* up);
// The parent's variable types and n zeros or more for added variables.
void NODEsetSubVarTypes(const QX_context* parent, QX_context* sc, int32_t nSub);
// With finite-difference gradients in any callback record of the parent:
// the parent's bounds for its variables, lo and up for added ones.
void NODEcopyFdBounds(const QX_context* parent, QX_context* sc, const std::vector<double>& lo,
                      const std::vector<double>& up);
// The basis statuses of the node's stored solution as warm start; the code
// of the first failing call, 0 when all succeed or there are none.
int32_t NODEsetBasisStatuses(QX_context* sc, const QX_context* parent, const MINLPnode* source);
// A failed load: prints "ERROR: <builder>: QXL_init_problem failed ..." at
// mip_debug 1 and gives the code the builder returns: -503 kept, with
// keepInfeasible also -204 and -205, else -600.
int32_t NODEloadFailure(QX_context* parent, const MINLPnode* node, const char* builder, int32_t status,
                        bool keepInfeasible);
// The objective that the evaluation layer puts in place of the model's on
// the sub-context: the sum of the added variables (slackFlag), plus the
// distance of the binaries to rounded (distanceFlag); minimised. 0 or the
// code of the goal's setter.
int32_t NODEsetSumObjective(QX_context* sc, MINLPsubproblem* record, int32_t slackFlag, int32_t distanceFlag,
                            double* rounded);
// The record's fields that the builder fills after a successful load.
void NODEcompleteRecord(QX_context* parent, MINLPnode* node, const NodeGubCount& gubs, MINLPlinCons* store1,
                        MINLPlinCons* store2);

}  // namespace quarix

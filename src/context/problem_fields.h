// Problem data in the user's space, written by the legacy loads and setters.
#pragma once

#include <cstdint>

struct QxProblemData {
    int32_t numVars;
    int32_t numCons;
    int32_t numRsds;
    int32_t objGoal;
    int32_t objType;
    int32_t objFnType;
    double objValue;
    double* x;
    double* lambda;
    double* xLoBnds;
    double* xUpBnds;
    double* cLoBnds;
    double* cUpBnds;
    double* c;
    int32_t* varTypes;
    int32_t* conTypes;
    int32_t* conFnTypes;
    int32_t* varBndKinds;
    int32_t* conBndKinds;
    int32_t* varStatusFlags;
    int32_t* conStatusFlags;
};

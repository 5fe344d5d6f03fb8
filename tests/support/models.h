// The builders of the test models (see test_models.h for the contract).
#pragma once

#include "quarix.h"

namespace qxmodels {

int buildHs006(QX_context* qc);
int buildHs007(QX_context* qc);
int buildHs010(QX_context* qc);
int buildHs013(QX_context* qc);
int buildHs021(QX_context* qc);
int buildHs035(QX_context* qc);
int buildHs038(QX_context* qc);
int buildHs039(QX_context* qc);
int buildHs040(QX_context* qc);
int buildHs071(QX_context* qc);
int buildHs076(QX_context* qc);
int buildRosenbrockBounded(QX_context* qc);
int buildExpFit(QX_context* qc);
int buildLineFit(QX_context* qc);

// The data of the exponential fit: y_i = 2 exp(-t_i / 2) + 1 at t_i = i / 2.
constexpr int kExpFitPoints = 10;
double expFitTime(int i);
double expFitValue(int i);

}  // namespace qxmodels

// Fields of the solver context that belong to the barrier methods: one record
// per step of the method, each declared in its own fields header. Plain data
// only (the context is zero-filled and copied bytewise).
#pragma once

#include "barrier/bar_form_fields.h"
#include "barrier/bar_iterate_fields.h"
#include "barrier/bar_mu_fields.h"
#include "barrier/bar_linesearch_fields.h"
#include "barrier/bar_watchdog_fields.h"
#include "barrier/bar_trust_fields.h"
#include "barrier/bar_precond_fields.h"
#include "barrier/bar_cone_fields.h"
#include "barrier/bar_modes_fields.h"
#include "barrier/bar_measures_fields.h"
#include "barrier/bar_comp_fields.h"
#include "barrier/bar_direct_fields.h"
#include "barrier/bar_hessian_fields.h"
#include "barrier/bar_loop_fields.h"
#include "barrier/bar_linsys_fields.h"
#include "barrier/bar_debug_fields.h"

struct QxBarrierFields {
    QxBarForm form;
    QxBarIterate it;
    QxBarMuRule muRule;
    QxBarLineSearch ls;
    QxBarWatchdog wd;
    QxBarTrust tr;
    QxBarPrecond pc;
    QxBarCones cone;
    QxBarModes modes;
    QxBarMeasures meas;
    QxBarComplementarity comp;
    QxBarDirect direct;
    QxBarHessian hess;
    QxBarLoop loop;
    QxBarLinearSystems lsys;
    QxBarDebug dbg;
};

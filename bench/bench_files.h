// The LP and QP files of the test data that the benchmark programs solve,
// with their published optima (the README of the test-data directory).
#pragma once

namespace qxbench {

struct BenchFile {
    const char* path;
    double fStar;
};

inline const BenchFile kFiles[] = {
    {"netlib/afiro.mps", -4.6475314286E+02},   {"netlib/adlittle.mps", 2.2549496316E+05},
    {"netlib/sc50a.mps", -6.4575077059E+01},   {"netlib/sc50b.mps", -7.0000000000E+01},
    {"netlib/sc105.mps", -5.2202061212E+01},   {"netlib/kb2.mps", -1.7499001299E+03},
    {"netlib/share2b.mps", -4.1573224074E+02}, {"netlib/stocfor1.mps", -4.1131976219E+04},
    {"netlib/recipe.mps", -2.6661600000E+02},  {"netlib/israel.mps", -8.9664482186E+05},
    {"netlib/boeing1.mps", -3.3521356751E+02}, {"netlib/grow15.mps", -1.0687094129E+08},
    {"netlib/finnis.mps", 1.7279096547E+05},
    {"qp/HS21.QPS", -9.9960000e+01},           {"qp/HS35.QPS", 1.1111111e-01},
    {"qp/HS35MOD.QPS", 2.5000000e-01},         {"qp/HS52.QPS", 5.3266476e+00},
    {"qp/HS53.QPS", 4.0930233e+00},            {"qp/HS76.QPS", -4.6818182e+00},
    {"qp/HS118.QPS", 6.6482045e+02},           {"qp/GENHS28.QPS", 9.2717369e-01},
    {"qp/LOTSCHD.QPS", 2.3984159e+03},         {"qp/QAFIRO.QPS", -1.5907818e+00},
    {"qp/CVXQP1_M.QPS", 1.0875116e+06},        {"qp/AUG3DCQP.QPS", 9.9336215e+02},
    {"qp/STCQP1.QPS", 1.5514356e+05},          {"qp/LISWET2.QPS", 2.4998076e+01},
};

}  // namespace qxbench

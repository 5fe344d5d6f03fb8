// Small mixed-integer models built through the public interface and
// prepared as a solve prepares them (merged Jacobian, values at the start
// point), for the tests of the mixed-integer stores.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/api_test_util.h"

namespace minlptest {

constexpr double kInf = 1e20;
constexpr int kB = QX_VARTYPE_BINARY;
constexpr int kI = QX_VARTYPE_INTEGER;
constexpr int kC = QX_VARTYPE_CONTINUOUS;

enum class Form { kLinear, kQuadratic, kCallback };

struct Row {
    std::vector<std::pair<int, double>> terms;  // (variable, coefficient)
    double lo;
    double up;
    double constant = 0.0;
    Form form = Form::kLinear;
};

// A context holding the model; its messages are collected in out.
class Model : public qxtest::ApiContext {
public:
    Model(const std::vector<int>& types, const std::vector<Row>& rows);
    // QX_solve's preparation with the solve itself stood in for, then the
    // evaluation at the start point that fills the Jacobian values.
    void prepare();
};

// The text a FILE* writer produces.
template <class Fn>
std::string written(Fn fn) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    fn(f);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

}  // namespace minlptest

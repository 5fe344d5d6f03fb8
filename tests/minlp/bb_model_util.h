// A mixed-integer model through the public interface for the tests of the
// older branch and bound (mip_method 4), with its output collected and the
// incumbent read back, and its MIP debug file.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/api_test_util.h"
#include "quarix.h"

namespace minlptest {

class BbModel : public qxtest::ApiContext {
public:
    void set(const char* name, int value) { EXPECT_EQ(QX_set_int_param_by_name(qc, name, value), 0) << name; }
    // Node relaxations by the default continuous solver (the interior-point
    // method), not the active-set method of the AUTO node algorithm.
    void method4() {
        set("mip_method", 4);
        set("mip_outlevel", 0);
        set("mip_rootalg", 1);
        set("mip_nodealg", 1);
        set("mip_lpalg", 1);
    }
    int solve() { return QX_solve(qc); }
    double incumbentObj() {
        double f = 0.0;
        EXPECT_EQ(QX_get_mip_incumbent_obj(qc, &f), 0);
        return f;
    }
    std::vector<double> incumbentX(int n) {
        std::vector<double> x(size_t(n), -1.0);
        EXPECT_EQ(QX_get_mip_incumbent_x(qc, x.data()), 0);
        return x;
    }
    int nodes() {
        int k = -1;
        EXPECT_EQ(QX_get_mip_number_nodes(qc, &k), 0);
        return k;
    }
};

// A MIP file of the test data with its published optimum.
struct MipFile {
    const char* name;
    double fStar;
};
inline std::string mipFileTestName(const ::testing::TestParamInfo<MipFile>& i) {
    const std::string s = i.param.name;
    return s.substr(0, s.find('.'));
}
// Loads the file into m; false (nothing loaded) when the file is absent.
inline bool loadMipFile(BbModel& m, const MipFile& f) {
    const std::string path = std::string(QX_TESTDATA_DIR) + "/miplib/" + f.name;
    FILE* probe = std::fopen(path.c_str(), "r");
    if (probe == nullptr) return false;
    std::fclose(probe);
    EXPECT_EQ(QX_load_mps_file(m.qc, path.c_str()), 0) << m.out;
    return true;
}

// The MIP debug file of a solve, written to a directory of its own.
class DebugFile {
public:
    explicit DebugFile(BbModel& m) {
        char dir[] = "/tmp/qx_bbloop_XXXXXX";
        EXPECT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        m.set("mip_debug", 1);
        EXPECT_EQ(QX_set_char_param_by_name(m.qc, "outdir", dir), 0);
    }
    ~DebugFile() {
        std::remove(path().c_str());
        rmdir(dir_.c_str());
    }
    DebugFile(const DebugFile&) = delete;
    DebugFile& operator=(const DebugFile&) = delete;
    std::string text() const {
        std::ifstream in(path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path() const { return dir_ + "/qdbg_mip.log"; }
    std::string dir_;
};

}  // namespace minlptest

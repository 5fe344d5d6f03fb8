// The solve-summary JSON file: keys, value texts and times of a continuous
// solve by return code, the entries of a mixed-integer solve, the file name
// and the failure to open it. The file is read back with cJSON.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <cjson/cJSON.h>
#include <sys/stat.h>
#include <unistd.h>

#include "api/api_internal.h"
#include "api_test_util.h"

using qxtest::ApiContext;

namespace {

// The process id keeps test programs running side by side apart, and the counter, raised before
// use, keeps calls within one program apart: the first call for "solve.json" in process 77 ends in
// "qxjson_77_1_solve.json". Only a name is made, no file or directory.
std::string uniquePath(const std::string& name) {
    static int id = 0;
    return ::testing::TempDir() + "qxjson_" + std::to_string(::getpid()) + "_" + std::to_string(++id) + "_" + name;
}

// A file that cannot be opened reads as an empty string, which the test of the default name relies
// on to tell whether a file was written.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Entry {
    std::string key;
    std::string text;   // the value when a string
    double number = 0;  // the value when a number
    bool isNumber = false;
    double time = -1;
};

// The file's members in order; every entry must be {"Value", "Time"}.
std::vector<Entry> readEntries(const std::string& path) {
    std::vector<Entry> out;
    cJSON* root = cJSON_Parse(readFile(path).c_str());
    EXPECT_NE(root, nullptr) << "the file parses as JSON";
    // EXPECT only records the failure, and ASSERT needs a void function, so the early return is
    // what keeps the loop from dereferencing null.
    if (root == nullptr) return out;
    for (cJSON* item = root->child; item != nullptr; item = item->next) {
        Entry e;
        e.key = item->string;
        cJSON* value = item->child;
        EXPECT_NE(value, nullptr);
        // A malformed entry is left out of the result, so the size checks in the tests fail as
        // well.
        if (value == nullptr) continue;
        EXPECT_STREQ(value->string, "Value");
        cJSON* time = value->next;
        EXPECT_NE(time, nullptr);
        if (time == nullptr) continue;
        EXPECT_STREQ(time->string, "Time");
        EXPECT_TRUE(cJSON_IsNumber(time));
        EXPECT_EQ(time->next, nullptr) << "exactly two members";
        e.time = time->valuedouble;
        if (cJSON_IsString(value)) {
            e.text = value->valuestring;
        } else {
            e.isNumber = true;
            e.number = value->valuedouble;
        }
        out.push_back(e);
    }
    // Frees the whole tree. The entries hold copies of the keys and texts, so they stay valid
    // afterwards.
    cJSON_Delete(root);
    return out;
}

// A solved context writing to its own file.
class JsonContext : public ApiContext {
public:
    // The file name is set and the timer started before the summary object is begun. Clearing the
    // captured output last means a test sees only what is printed after construction.
    JsonContext() : path(uniquePath("solve.json")) {
        EXPECT_EQ(QX_add_vars(qc, 1, nullptr), 0);
        EXPECT_EQ(QX_set_char_param_by_name(qc, "out_jsonname", path.c_str()), 0);
        // No solve runs here, so the wall timer is started by hand.
        quarix::timerStart(qc->timers, quarix::QX_WALL_SOLVE);
        quarix::beginSolveSummaryJson(qc);
        out.clear();
    }
    ~JsonContext() { std::remove(path.c_str()); }
    std::string path;
};

// No model is solved: each row plants a return code, goal, convexity and presolve flag in a fresh
// context, and the texts written from them are compared with the row.
TEST(ApiSolveJson, ContinuousSolveTextsByReturnCode) {
    struct Case {
        int rc;
        int goal;
        int convex;
        int presolved;
        const char* objective;
        const char* bound;
    };
    // The text of the objective value 1.25 that is planted in each row below.
    const char* const value = "1.250000e+00";
    // With codes 0, -100, -401 and -402 the objective is printed as a value. The bound equals it
    // only for code 0 on a convex model; otherwise it is -inf when minimizing and +inf when
    // maximizing. With -200 both texts are the same infinity if presolve did not finish or the
    // model is convex. Convexity does not close the gap for -100 or -502.
    const Case cases[] = {
        {0, QX_OBJGOAL_MINIMIZE, 0, 1, value, "-inf"},
        {0, QX_OBJGOAL_MINIMIZE, 1, 1, value, value},
        {0, QX_OBJGOAL_MAXIMIZE, 0, 1, value, "+inf"},
        {-100, QX_OBJGOAL_MINIMIZE, 1, 1, value, "-inf"},
        {-401, QX_OBJGOAL_MINIMIZE, 0, 1, value, "-inf"},
        {-402, QX_OBJGOAL_MAXIMIZE, 0, 1, value, "+inf"},
        {-200, QX_OBJGOAL_MINIMIZE, 0, 0, "+inf", "+inf"},  // before the presolve finished
        {-200, QX_OBJGOAL_MAXIMIZE, 1, 1, "-inf", "-inf"},  // convex: proven
        {-200, QX_OBJGOAL_MINIMIZE, 0, 1, "+inf", "-inf"},
        {-204, QX_OBJGOAL_MAXIMIZE, 0, 1, "-inf", "+inf"},
        {-411, QX_OBJGOAL_MINIMIZE, 0, 1, "+inf", "-inf"},
        {-300, QX_OBJGOAL_MINIMIZE, 0, 1, "-inf", "-inf"},
        {-301, QX_OBJGOAL_MAXIMIZE, 0, 1, "+inf", "+inf"},
        {-502, QX_OBJGOAL_MINIMIZE, 1, 1, "+inf", "-inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("return code " + std::to_string(c.rc) + " goal " + std::to_string(c.goal));
        // A new context for each row gives it its own file and summary object; the file is removed
        // at the end of the iteration, after it has been read.
        JsonContext t;
        t.qc->returnCode = c.rc;
        t.qc->prob.objValue = 1.25;
        t.qc->prob.objGoal = c.goal;
        t.qc->pre.convexModel = c.convex;
        t.qc->presolveCompleted = c.presolved;
        quarix::writeSolveSummaryJson(t.qc);
        EXPECT_EQ(t.qc->api.jsonRoot, nullptr) << "deleted once written";
        const std::vector<Entry> e = readEntries(t.path);
        // Must be an ASSERT, because the loop below indexes four entries.
        ASSERT_EQ(e.size(), 4u);
        const char* keys[] = {"Solution1", "Bound1", "Solution", "Bound"};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(e[k].key, keys[k]);
            EXPECT_FALSE(e[k].isNumber) << "texts in a continuous solve";
            // Even positions are the solution keys and odd ones the bound keys. For the row with
            // code 0, maximizing and not convex, positions 0 and 2 hold 1.250000e+00 and positions
            // 1 and 3 hold +inf.
            EXPECT_EQ(e[k].text, k % 2 == 0 ? c.objective : c.bound);
            EXPECT_GE(e[k].time, 0.0);
            EXPECT_LT(e[k].time, 600.0);
            EXPECT_EQ(e[k].time, e[0].time) << "one time for the four entries";
        }
    }
}

// The entries are added by hand with their own times, as a solve would do along the way. With
// isMip set, the final write must output just these four, in the order they were added.
TEST(ApiSolveJson, MixedIntegerSolveKeepsTheEntriesOfTheSolveInOrder) {
    JsonContext t;
    t.qc->isMip = 1;
    t.qc->returnCode = 0;
    // JSON has no literal for infinity, so -DBL_MAX comes back as the string "-inf" and DBL_MAX as
    // "+inf", while a finite 12.5 stays a number.
    quarix::addSolveJsonEntry(t.qc, "Bound1", quarix::solveJsonNumberOrInf(-DBL_MAX), 0.5);
    quarix::addSolveJsonEntry(t.qc, "Solution1", quarix::solveJsonNumberOrInf(12.5), 1.0);
    quarix::addSolveJsonEntry(t.qc, "Bound", quarix::solveJsonNumberOrInf(DBL_MAX), 2.0);
    quarix::addSolveJsonEntry(t.qc, "Solution", quarix::solveJsonNumberOrInf(12.5), 2.0);
    quarix::writeSolveSummaryJson(t.qc);
    const std::vector<Entry> e = readEntries(t.path);
    ASSERT_EQ(e.size(), 4u) << "nothing added for a mixed-integer solve";
    EXPECT_EQ(e[0].key, "Bound1");
    EXPECT_EQ(e[0].text, "-inf");
    EXPECT_EQ(e[1].key, "Solution1");
    EXPECT_TRUE(e[1].isNumber);
    EXPECT_EQ(e[1].number, 12.5);
    EXPECT_EQ(e[1].time, 1.0);
    EXPECT_EQ(e[2].text, "+inf");
    EXPECT_EQ(e[3].key, "Solution");
    // The layout is cJSON's formatted print.
    EXPECT_NE(readFile(t.path).find("\"Solution1\":\t{\n"), std::string::npos) << readFile(t.path);
}

// beginSolveSummaryJson() is never called here, so both the write and the added entry have to cope
// with there being no summary object.
TEST(ApiSolveJson, WithoutAnObjectNothingIsWritten) {
    ApiContext t;
    const std::string path = uniquePath("none.json");
    ASSERT_EQ(QX_set_char_param_by_name(t.qc, "out_jsonname", path.c_str()), 0);
    quarix::writeSolveSummaryJson(t.qc);
    quarix::addSolveJsonEntry(t.qc, "Solution1", quarix::solveJsonNumberOrInf(1.0), 0.0);
    std::FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_EQ(f, nullptr);
    if (f != nullptr) std::fclose(f);
}

TEST(ApiSolveJson, DefaultNameInTheWorkingDirectoryWhateverOutdirSays) {
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and restored below
    // for the tests that follow.
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const std::string dir = uniquePath("dir");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    {
        ApiContext t;
        // If outdir were applied, the file would not land directly in the current directory, where
        // it is looked for below.
        ASSERT_EQ(QX_set_char_param_by_name(t.qc, "outdir", "elsewhere"), 0);
        quarix::beginSolveSummaryJson(t.qc);
        quarix::writeSolveSummaryJson(t.qc);
    }
    // The result is kept and checked last, so that a failure cannot skip the cleanup. The file has
    // to go first, since rmdir() removes only empty directories.
    const bool written = !readFile(dir + "/quarix_solve.json").empty();
    std::remove((dir + "/quarix_solve.json").c_str());
    EXPECT_EQ(::chdir(cwd), 0);
    ::rmdir(dir.c_str());
    EXPECT_TRUE(written);
}

TEST(ApiSolveJson, AFileThatCannotBeOpenedIsReportedAndTheObjectDeleted) {
    ApiContext t;
    // Neither parent directory is ever created, and opening a file for writing does not create
    // directories, so the open must fail.
    const std::string path = uniquePath("missing") + "/sub/solve.json";
    ASSERT_EQ(QX_set_char_param_by_name(t.qc, "out_jsonname", path.c_str()), 0);
    quarix::beginSolveSummaryJson(t.qc);
    // Drops earlier output so that the warning can be compared as the complete text.
    t.out.clear();
    quarix::writeSolveSummaryJson(t.qc);
    EXPECT_EQ(t.take(), "WARNING: Cannot open the solve summary file " + path + " for writing.\n");
    EXPECT_EQ(t.qc->api.jsonRoot, nullptr);
}

TEST(ApiSolveJson, AnObjectLeftByAnInterruptedSolveGoesWithTheContext) {
    // Run under the sanitizer build, a leak here fails the test program.
    ApiContext t;
    quarix::beginSolveSummaryJson(t.qc);
    quarix::addSolveJsonEntry(t.qc, "Solution1", quarix::solveJsonNumberOrInf(1.0), 0.0);
    quarix::beginSolveSummaryJson(t.qc);  // the next solve starts afresh
    // A null child means the new object is empty: the entry added before the second begin is gone.
    // This object is never written, so it is still there when the context is destroyed.
    EXPECT_EQ(t.qc->api.jsonRoot->child, nullptr);
}

}  // namespace

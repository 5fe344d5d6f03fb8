// qxmReadyAPI: binding, the option definitions, the audit line and banner, the
// solver context with its callbacks, and the failures of each step.
#include <unistd.h>

#include <string>

#include "plugin_test_util.h"
#include "qxm_messages.h"

namespace qxmtest {
namespace {

const char kContact[] = "*** Contact support@dovenra.example for help.";

using ReadyTest = PluginTest;

// Loaded libraries outlast a handle, so a loop over several bindings has to drop them between
// rounds. It runs after qxmFree, when no handle is left that could still use them.
void unloadAll() {
    norv::mdxLibraryUnload();
    norv::hvxLibraryUnload();
    norv::setxLibraryUnload();
    norv::audxLibraryUnload();
    norv::namxLibraryUnload();
}

TEST_F(ReadyTest, WritesTheAuditLineAndBannerAndKeepsAContext) {
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(lines("audit"), std::vector<std::string>{"QUARIX  stand-in NORV host 1.0"});
    EXPECT_EQ(lines("log"), std::vector<std::string>{"\nQUARIX  stand-in NORV host 1.0\n"});
    EXPECT_TRUE(has("statnoc", "--- Dovenra Quarix Optimizer 13.2.0"));
    EXPECT_NE(link()->qc, nullptr);
    EXPECT_EQ(link()->hvx, &host().env);
    EXPECT_EQ(host().model.modelStat, -1);
    EXPECT_EQ(host().model.solveStat, -1);
}

TEST_F(ReadyTest, RegistersTheSolverCallbacks) {
    ASSERT_EQ(ready(), 0);
    // The output callback: the solver's messages reach NORV's log.
    host().env.events.clear();
    // The file does not exist, so the load must fail, and its message can only arrive in the
    // emptied event list through the output callback.
    EXPECT_NE(QX_load_param_file(link()->qc, "/nonexistent/options.opt"), 0);
    EXPECT_TRUE(contains("stat", "could not open file '/nonexistent/options.opt'"));
    // The new-point callback: NORV's interrupt stops a solve.
    QX_context* qc = link()->qc;
    ASSERT_EQ(QX_add_vars(qc, 1, nullptr), 0);
    ASSERT_EQ(QX_set_var_lobnd(qc, 0, -10.0), 0);
    ASSERT_EQ(QX_set_var_upbnd(qc, 0, 10.0), 0);
    // The start at 3 lies away from the minimum at 0, so the solver has to move to a new point,
    // where the callback sees the interrupt and the solve ends with -504.
    ASSERT_EQ(QX_set_var_primal_init_value(qc, 0, 3.0), 0);
    ASSERT_EQ(QX_add_obj_quadratic_term(qc, 0, 0, 1.0), 0);
    host().env.terminate = 1;
    EXPECT_EQ(QX_solve(qc), -504);
}

TEST_F(ReadyTest, GeneqModelIsRefused) {
    host().model.type = 5;
    host().env.intOpts["Integer1"] = 1;
    EXPECT_EQ(ready(), 1);
    EXPECT_EQ(lines("statnoc"),
              std::vector<std::string>{"*** CAPABILITY ERROR: GENEQ not supported with QUARIX."});
    EXPECT_FALSE(has("stat", kContact));
    EXPECT_EQ(host().model.modelStat, 14);
    EXPECT_EQ(host().model.solveStat, 6);
    // The refusal comes before QX_new, so no context is left behind and the same handle can go
    // through a later ready step.
    EXPECT_EQ(link()->qc, nullptr);
    // Type 5 without the GENEQ mark is taken.
    host().env.intOpts["Integer1"] = 0;
    EXPECT_EQ(ready(), 0);
}

TEST_F(ReadyTest, SecondSolveReusesTheOptionAndAuditObjects) {
    ASSERT_EQ(ready(), 0);
    qxmCallSolver(handle_);
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(host().definitionReads, 1);
    EXPECT_EQ(host().setxObjects, 1);
    EXPECT_EQ(host().audxObjects, 1);
    // The audit line is written again by the second ready step, although the object that supplies
    // it is created once.
    EXPECT_EQ(lines("audit").size(), 2u);
    qxmFree(&handle_);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_EQ(host().setxObjects, 0);
    EXPECT_EQ(host().audxObjects, 0);
}

TEST_F(ReadyTest, UnreadableDefinitionsEndTheStepWithoutAPendingError) {
    std::remove(file("setxquarix.def").c_str());
    EXPECT_EQ(ready(), 1);
    EXPECT_EQ(lines("statnoc"), std::vector<std::string>{"*** SETX ERROR: Can't read 'setxquarix.def'"});
    EXPECT_TRUE(has("stat", "*** Could not open definition file " + file("setxquarix.def")));
    EXPECT_TRUE(has("stat", kContact));
    EXPECT_EQ(host().model.modelStat, -1);
    // Category 0 means the failure was already reported and cleared. Left pending, it could
    // surface again in the next ready step on this handle.
    EXPECT_EQ(link()->err->category, 0);
    // The next ready step reads them again.
    writeDefinitions(defaultDefinitions());
    EXPECT_EQ(ready(), 0);
    // The failed attempt counts as a read too: one for the absent file and one for the rewritten
    // one.
    EXPECT_EQ(host().definitionReads, 2);
    EXPECT_EQ(host().setxObjects, 1);
}

TEST_F(ReadyTest, DefinitionPathPastItsBufferIsRefused) {
    // The directory has 1 + 250 + 1 = 252 characters and setxquarix.def adds 14, which makes 266
    // and exceeds the limit of 255. The check precedes the read, so definitionReads stays 0.
    host().env.strOpts["NameSysDir"] = "/" + std::string(250, 's') + "/";
    EXPECT_EQ(ready(), 1);
    EXPECT_EQ(lines("statnoc"),
              std::vector<std::string>{
                  "*** SETX ERROR: Can't read 'setxquarix.def': the path is longer than 255 characters"});
    EXPECT_EQ(host().definitionReads, 0);
}

TEST_F(ReadyTest, InterfaceThatCannotBeInitialisedEndsTheStep) {
    // The expected values follow the binding order. Without MDX the model object cannot be
    // reached, so its statuses stay -1; once MDX is bound, 13 and 9 can be stored. Messages go to
    // standard error until HVX is bound, and to NORV's status channels after that.
    const struct {
        const char* iface;
        const char* name;
        bool onStandardError;  // NORV's environment is not known yet
        int modelStatus;
        int solveStatus;
    } cases[] = {{"mdx", "MDX", true, -1, -1},
                 {"hvx", "HVX", true, 13, 9},
                 {"setx", "SETX", false, 13, 9},
                 {"audx", "AUDX", false, 13, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iface);
        standin::reset();
        // The directory is set after the reset, so that the definitions are found in each round
        // and the refused version is the only cause of failure.
        host().env.strOpts["NameSysDir"] = dir() + "/";
        host().wrongVersion = {c.iface};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ready(), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = std::string("*** INIT ERROR: Can't initialize ") + c.name + ": " +
                                 c.iface + ": interface version";
        if (c.onStandardError) {
            // Searching backwards from position 0 makes this a prefix test; the version details
            // after the prefix are left open.
            EXPECT_EQ(err.rfind(line, 0), 0u) << err;
            EXPECT_NE(err.find(std::string("\n") + kContact + "\n"), std::string::npos);
            EXPECT_TRUE(host().env.events.empty());
        } else {
            EXPECT_EQ(err, "");
            ASSERT_EQ(lines("statnoc").size(), 1u);
            EXPECT_EQ(lines("statnoc")[0].rfind(line, 0), 0u) << lines("statnoc")[0];
            EXPECT_TRUE(has("stat", kContact));
        }
        EXPECT_EQ(host().model.modelStat, c.modelStatus);
        EXPECT_EQ(host().model.solveStat, c.solveStatus);
        qxmFree(&handle_);
        unloadAll();
    }
}

TEST_F(ReadyTest, NamesBindTheDictionaryOnce) {
    host().env.sync = {{"names", "1"}};
    host().model.dictionary = 1;
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(link()->dict, &host().model.dictToken);
    EXPECT_EQ(norv::namxLibraryLoaded(), 1);
}

TEST_F(ReadyTest, NamesOffLeaveTheDictionaryAlone) {
    host().model.dictionary = 1;
    // The refused version acts as a tripwire: had the step tried to bind namx with names off,
    // ready() would have failed.
    host().wrongVersion = {"namx"};
    ASSERT_EQ(ready(), 0);
    EXPECT_EQ(link()->dict, nullptr);
    EXPECT_EQ(norv::namxLibraryLoaded(), 0);
}

TEST_F(ReadyTest, DictionaryThatCannotBeInitialisedEndsTheStep) {
    host().env.sync = {{"names", "1"}};
    host().model.dictionary = 1;
    host().wrongVersion = {"namx"};
    EXPECT_EQ(ready(), 1);
    // One line is already on the channel when the dictionary is bound, so the error is the second.
    ASSERT_EQ(lines("statnoc").size(), 2u);
    EXPECT_EQ(lines("statnoc")[1].rfind("*** INIT ERROR: Can't initialize DICT: namx: ", 0), 0u);
    EXPECT_EQ(host().model.solveStat, 9);
}

TEST_F(ReadyTest, FailureAfterTheContextExistsKeepsNothingAlive) {
    // The ready step fails after QX_new; the context it made is freed by the
    // next ready step and by qxmFree (the sanitizer run checks for leaks).
    host().env.sync = {{"hessopt", "8"}};
    EXPECT_EQ(ready(), 1);
    // A context that exists does not prove a ready model: qc stays set after this failure, unlike
    // after the GENEQ refusal.
    EXPECT_NE(link()->qc, nullptr);
    EXPECT_EQ(ready(), 1);
    host().env.sync.clear();
    writeDefinitions(defaultDefinitions());
    qxmFree(&handle_);
    EXPECT_EQ(handle_, nullptr);
}

TEST_F(ReadyTest, MissingModelObjectIsAnMdxError) {
    char msg[256];
    ASSERT_EQ(qxmCreate(&handle_, msg), 0);
    EXPECT_STREQ(msg, "");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qxmReadyAPI(handle_, nullptr), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                  "*** MDX ERROR: Failed calling MDX: no model object given\n", 0),
              0u);
    // Null arguments are part of the contract: the ready and solve entries answer 1, and qxmFree
    // accepts both a null pointer and a pointer to a null handle.
    EXPECT_EQ(qxmReadyAPI(nullptr, &host().model), 1);
    EXPECT_EQ(qxmCallSolver(nullptr), 1);
    void* none = nullptr;
    qxmFree(&none);
    qxmFree(nullptr);
}

TEST_F(ReadyTest, SolveWithoutAReadyModelIsRefused) {
    char msg[256];
    ASSERT_EQ(qxmCreate(&handle_, msg), 0);
    ::testing::internal::CaptureStderr();
    // The handle exists but no ready step has given it an environment, so the error goes to
    // standard error.
    EXPECT_EQ(qxmCallSolver(handle_), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(
                  "*** SOLVER ERROR: solve called without a ready solver model\n", 0),
              0u);
}

TEST_F(ReadyTest, RejectedEntryLoadsAndEndsTheProcessWhenCalled) {
    // The threadsafe style starts the test binary anew for the child, so the child does not
    // inherit libraries already bound in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host().rejected = {"hvxStatAudit"};
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ready();
        },
        ::testing::ExitedWithCode(123),
        "hvxStatAudit could not be loaded: signature of hvxStatAudit differs from the library's");
}

}  // namespace
}  // namespace qxmtest

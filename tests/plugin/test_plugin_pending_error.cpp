// The pending error: categories, statuses, the printing of a replaced error,
// and the lines with and without NORV's environment.
#include <string>

#include "plugin_test_util.h"
#include "qxm_messages.h"

namespace qxmtest {
namespace {

// The line that follows an error in the listing, except for category 6, or on standard error,
// there for category 6 as well.
const char kContact[] = "*** Contact support@dovenra.example for help.";

// Drives the error record directly, without qxmReadyAPI. Tests call bind first when the model and
// environment are to be known; without it they see the state before that.
class PendingErrorTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        char msg[256];
        // These two return 1 on success, unlike the exports, which return 0. They make NORV's
        // interface functions ready for use, which the plug-in otherwise leaves to a later export
        // than qxmCreate.
        ASSERT_EQ(norv::mdxGetReady(msg, sizeof msg), 1) << msg;
        ASSERT_EQ(norv::hvxGetReady(msg, sizeof msg), 1) << msg;
        char nobuf[256];
        ASSERT_EQ(qxmCreate(&handle_, nobuf), 0);
        // Borrowed from the link record, which owns it; valid only as long as the handle lives.
        rec = link()->err;
    }
    // Statuses are set through mdx and lines are written through hvx, so both are needed for
    // errors to reach NORV.
    void bind() {
        rec->mdx = &host().model;
        rec->hvx = &host().env;
    }
    qxm::qxmErrorRecord* rec = nullptr;
};

// Follows one error through its life: raiseError stores the text and sets the statuses at once,
// qxmExportEnd prints the line, clears the record and returns 1. A second qxmExportEnd finds
// nothing pending and returns 0.
TEST_F(PendingErrorTest, CategoryTableGivesPrefixAndStatuses) {
    const struct {
        int category;
        const char* prefix;
        int modelStatus;
        int solveStatus;
    } table[] = {{1, "*** ERROR: ", 13, 13},
                 {2, "*** INIT ERROR: ", 13, 9},
                 {5, "*** MDX ERROR: ", 13, 9},
                 {6, "*** CAPABILITY ERROR: ", 14, 6},
                 {7, "*** TBX ERROR: ", 13, 9},
                 {8, "*** DICTIONARY ERROR: ", 13, 9},
                 {9, "*** SETX ERROR: ", 13, 9},
                 {10, "*** SOLVER ERROR: ", 13, 10},
                 {11, "*** DATA ERROR: ", 13, 13},
                 {12, "*** MEMORY ERROR: ", 13, 9},
                 {13, "*** VQP ERROR: ", 13, 13},
                 {14, "*** IO ERROR: ", 13, 13}};
    bind();
    for (const auto& row : table) {
        SCOPED_TRACE(row.category);
        host().env.events.clear();
        qxm::raiseError(rec, row.category, "failure %d", row.category);
        EXPECT_EQ(host().model.modelStat, row.modelStatus);
        EXPECT_EQ(host().model.solveStat, row.solveStatus);
        EXPECT_TRUE(lines("statnoc").empty());  // printed only when the export returns
        EXPECT_EQ(qxm::qxmExportEnd(link()), 1);
        const std::string line = row.prefix + std::string("failure ") + std::to_string(row.category);
        ASSERT_EQ(lines("statnoc"), std::vector<std::string>{line});
        const std::vector<std::string> contact =
            row.category == 6 ? std::vector<std::string>{} : std::vector<std::string>{kContact};
        EXPECT_EQ(lines("stat"), contact);
        EXPECT_EQ(rec->category, 0);
        EXPECT_EQ(qxm::qxmExportEnd(link()), 0);
    }
}

// 3 and 4 are gaps in the table, 15 and -1 lie outside it. The unknown code is named on standard
// error, while the record and the statuses stay as they were.
TEST_F(PendingErrorTest, CategoriesOutsideTheTableStoreNothing) {
    bind();
    for (int category : {3, 4, 15, -1}) {
        ::testing::internal::CaptureStderr();
        qxm::raiseError(rec, category, "odd");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "### UNKNOWN ERROR CODE: " + std::to_string(category) + "\n");
        EXPECT_EQ(rec->category, 0);
        EXPECT_EQ(host().model.modelStat, -1);
    }
    // Category 0 means no error, so nothing is pending afterwards.
    qxm::raiseError(rec, 0, "nothing");
    EXPECT_EQ(qxm::qxmExportEnd(link()), 0);
    ::testing::internal::CaptureStderr();
    qxm::printError(&host().env, 3, "odd");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "### UNKNOWN ERROR CODE: 3\n");
    // Even with an environment at hand, an unknown category writes nothing to NORV's channels.
    EXPECT_TRUE(host().env.events.empty());
}

// The record holds one error. A second one forces the first out to the status channel at once, so
// it is not lost, and then takes its place.
TEST_F(PendingErrorTest, SecondErrorPrintsTheFirstAndSetsTheStatuses) {
    bind();
    qxm::raiseError(rec, 10, "add variables");
    qxm::raiseError(rec, 6, "Unsupported hessopt value (%d)", 9);
    EXPECT_EQ(lines("statnoc"), std::vector<std::string>{"*** SOLVER ERROR: add variables"});
    // The statuses follow the latest error: 13 and 10 from category 10 are overwritten by 14 and 6
    // from category 6.
    EXPECT_EQ(host().model.modelStat, 14);
    EXPECT_EQ(host().model.solveStat, 6);
    EXPECT_EQ(qxm::qxmExportEnd(link()), 1);
    EXPECT_EQ(lines("statnoc"), (std::vector<std::string>{"*** SOLVER ERROR: add variables",
                                                          "*** CAPABILITY ERROR: Unsupported hessopt value (9)"}));
}

// The return value and the statuses depend on the category, not on the text: the export still
// fails and the model still gets its 13, only the line and the contact line are left out.
TEST_F(PendingErrorTest, EmptyTextIsClearedWithoutPrinting) {
    bind();
    qxm::raiseError(rec, 10, "%s", "");
    EXPECT_EQ(qxm::qxmExportEnd(link()), 1);
    EXPECT_TRUE(host().env.events.empty());
    EXPECT_EQ(host().model.modelStat, 13);
    // Nor is it printed when a later error replaces it.
    qxm::raiseError(rec, 10, "%s", "");
    qxm::raiseError(rec, 11, "second");
    EXPECT_TRUE(host().env.events.empty());
    EXPECT_EQ(qxm::qxmExportEnd(link()), 1);
    EXPECT_EQ(lines("statnoc"), std::vector<std::string>{"*** DATA ERROR: second"});
}

// The error is stored although no model can take the statuses, which keep their initial -1. With
// no environment either, qxmExportEnd writes the line and the contact line to standard error.
TEST_F(PendingErrorTest, BeforeTheModelObjectIsKnownNoStatusIsSet) {
    qxm::raiseError(rec, 2, "Can't initialize %s: %s", "MDX", "gone");
    EXPECT_EQ(rec->category, 2);
    EXPECT_EQ(host().model.modelStat, -1);
    EXPECT_EQ(host().model.solveStat, -1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(qxm::qxmExportEnd(link()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("*** INIT ERROR: Can't initialize MDX: gone\n") + kContact + "\n");
}

TEST_F(PendingErrorTest, CapabilityErrorHasAContactLineOnlyOnStandardError) {
    qxm::printError(&host().env, 6, "GENEQ not supported with QUARIX.");
    EXPECT_EQ(lines("stat"), std::vector<std::string>{});
    ::testing::internal::CaptureStderr();
    qxm::printError(nullptr, 6, "GENEQ not supported with QUARIX.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("*** CAPABILITY ERROR: GENEQ not supported with QUARIX.\n") + kContact +
                  "\n");
}

// The buffers hold 255 characters and the terminator. raiseError cuts the text before the prefix
// is added, so its printed line has 11 + 255 characters.
TEST_F(PendingErrorTest, LongTextsAreCutToTheirBuffers) {
    bind();
    const std::string longText(400, 'e');
    qxm::raiseError(rec, 1, "%s", longText.c_str());
    EXPECT_EQ(std::string(rec->text), std::string(255, 'e'));
    qxm::qxmExportEnd(link());
    EXPECT_EQ(lines("statnoc")[0], "*** ERROR: " + std::string(255, 'e'));
    // Removes the error's own lines, so the channel sequence below comes from the three calls that
    // follow.
    host().env.events.clear();
    qxm::printWarning(&host().env, "%s", longText.c_str());
    qxm::printInfo(&host().env, "%s", longText.c_str());
    qxm::println(&host().env, "%s", longText.c_str());
    // Here the prefix shares the buffer with the text: 13 + 242 = 255 for the warning and 4 + 251
    // = 255 for the note.
    EXPECT_EQ(lines("statnoc"), (std::vector<std::string>{"*** WARNING: " + std::string(242, 'e'),
                                                          "--- " + std::string(251, 'e')}));
    EXPECT_EQ(lines("stat"), std::vector<std::string>{std::string(255, 'e')});
    // Status lines go between con and coff.
    std::vector<std::string> channels;
    // The order of the channels matters, not just their content: a missing coff would show here.
    // println writes to the listing alone and needs no switching.
    for (const auto& e : host().env.events) channels.push_back(e.channel);
    EXPECT_EQ(channels, (std::vector<std::string>{"con", "statnoc", "coff", "con", "statnoc", "coff",
                                                  "stat"}));
}

}  // namespace
}  // namespace qxmtest

// The host-interface binders: loading, versions, signatures, paths and objects.
#include <unistd.h>

#include <cstring>
#include <string>

#include "plugin_test_util.h"
#include "qxm_binder.h"

namespace qxm {
// binderLibraryPath takes the binder itself, so the path test needs this object and not just the
// mdx functions.
extern HostBinder mdxBinder;
}

namespace qxmtest {
namespace {

using BinderTest = PluginTest;

// The function pointers let one loop put the five interfaces through the same steps. versionText
// is only a part of the expected message.
struct ReadyCase {
    const char* iface;
    int (*getReady)(char*, int);
    int (*loaded)();
    const char* versionText;
};

// In each row the library is one version above the one asked, which is what wrongVersion makes the
// host report. When an interface moves to a new version, both numbers of its row change.
const ReadyCase kReadyCases[] = {
    {"mdx", norv::mdxGetReady, norv::mdxLibraryLoaded, "interface version 26 asked, the library has 27"},
    {"hvx", norv::hvxGetReady, norv::hvxLibraryLoaded, "interface version 7 asked, the library has 8"},
    {"setx", norv::setxGetReady, norv::setxLibraryLoaded, "interface version 4 asked, the library has 5"},
    {"audx", norv::audxGetReady, norv::audxLibraryLoaded, "interface version 5 asked, the library has 6"},
    {"namx", norv::namxGetReady, norv::namxLibraryLoaded, "interface version 2 asked, the library has 3"},
};

TEST_F(BinderTest, EachInterfaceChecksItsVersionAndLoadsOnceTheVersionMatches) {
    for (const ReadyCase& c : kReadyCases) {
        SCOPED_TRACE(c.iface);
        char msg[256] = "";
        host().wrongVersion = {c.iface};
        EXPECT_EQ(c.getReady(msg, sizeof msg), 0);
        EXPECT_NE(std::string(msg).find(c.versionText), std::string::npos) << msg;
        EXPECT_EQ(c.loaded(), 0);
        // The refused library is closed again, so a later call starts afresh.
        host().wrongVersion.clear();
        EXPECT_EQ(c.getReady(msg, sizeof msg), 1) << msg;
        // Success also empties the message that the refused attempt left in the same buffer.
        EXPECT_STREQ(msg, "");
        EXPECT_EQ(c.loaded(), 1);
    }
}

// The host is set to refuse mdx only after the first load. A second real load would therefore
// return 0, and a result of 1 shows that the library already loaded was kept.
TEST_F(BinderTest, SecondGetReadyReturnsOneAndOnlyEmptiesTheMessage) {
    char msg[256] = "";
    ASSERT_EQ(norv::mdxGetReady(msg, sizeof msg), 1) << msg;
    host().wrongVersion = {"mdx"};  // would fail a real load
    std::strcpy(msg, "left over");
    EXPECT_EQ(norv::mdxGetReady(msg, sizeof msg), 1);
    EXPECT_STREQ(msg, "");
}

TEST_F(BinderTest, DirectoryWithOrWithoutSlashGivesTheSamePath) {
    const std::string hostDir = QX_HOST_DIR;
    char a[qxm::kLibPathBuffer], b[qxm::kLibPathBuffer], msg[256];
    ASSERT_TRUE(qxm::binderLibraryPath(&qxm::mdxBinder, hostDir.c_str(), nullptr, a, msg, 256));
    ASSERT_TRUE(
        qxm::binderLibraryPath(&qxm::mdxBinder, (hostDir + "/").c_str(), nullptr, b, msg, 256));
    EXPECT_STREQ(a, b);
    EXPECT_EQ(std::string(a), hostDir + "/libomnixdclib64.so");
    // The unload in each pass is needed: with mdx still loaded, the second GetReadyD would return
    // 1 without looking at its directory.
    for (const std::string& dir : {hostDir, hostDir + "/"}) {
        EXPECT_EQ(norv::mdxGetReadyD(dir.c_str(), msg, sizeof msg), 1) << msg;
        EXPECT_EQ(norv::mdxLibraryUnload(), 1);
    }
}

// The three cases are a normal path, a file directly under the root and a bare name. Splitting and
// joining must give back the same text, so the root slash is not lost and the bare name gains no
// directory.
TEST_F(BinderTest, LibraryPathIsSplitAtItsLastSlash) {
    // The loader's message names the path it tried.
    const struct {
        const char* given;
        const char* tried;
    } cases[] = {{"/nowhere/deeper/libx64.so", "/nowhere/deeper/libx64.so"},
                 {"/libx64.so", "/libx64.so"},
                 {"libx-not-there64.so", "libx-not-there64.so"}};
    for (const auto& c : cases) {
        char msg[256] = "";
        EXPECT_EQ(norv::mdxGetReadyL(c.given, msg, sizeof msg), 0);
        // rfind with position 0 is a test for the start of the string. What follows the last colon
        // is the loader's own wording and is left open.
        EXPECT_EQ(std::string(msg).rfind(std::string("Could not load shared library ") + c.tried +
                                             ": ",
                                         0),
                  0u)
            << msg;
    }
}

TEST_F(BinderTest, PathsPastTheirBuffersAreRefused) {
    char msg[256] = "";
    const std::string longDir(600, 'd');
    EXPECT_EQ(norv::mdxGetReadyD(longDir.c_str(), msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Library path longer than 511 characters");
    const std::string longPath = "/" + std::string(1100, 'p');
    EXPECT_EQ(norv::hvxGetReadyL(longPath.c_str(), msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Library path longer than 1023 characters");
    // Just under the limit the path is tried (and not found).
    const std::string fits = "/" + std::string(480, 'q');
    EXPECT_EQ(norv::mdxGetReadyD(fits.c_str(), msg, sizeof msg), 0);
    EXPECT_NE(std::string(msg).find("Could not load shared library"), std::string::npos);
    // Every message is cut to the buffer it is given.
    char small[10];
    // Filling the array first makes a missing terminator show up. Ten bytes hold nine characters
    // and the null, which gives "Library p".
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(norv::mdxGetReadyD(longDir.c_str(), small, sizeof small), 0);
    EXPECT_STREQ(small, "Library p");
}

// The namx library exists and opens, so the load gets as far as looking up symbols and fails on
// mdxXCreate. Unlike an entry with a rejected signature, which gets a stub, this one makes
// GetReady return 0.
TEST_F(BinderTest, MissingHeadEntryFailsTheLoad) {
    char msg[256] = "";
    const std::string namxFile = std::string(QX_HOST_DIR) + "/libnamxmdclib64.so";
    EXPECT_EQ(norv::mdxGetReadyL(namxFile.c_str(), msg, sizeof msg), 0);
    EXPECT_EQ(std::string(msg).rfind("Could not load symbol 'mdxXCreate': ", 0), 0u) << msg;
    EXPECT_EQ(norv::mdxLibraryLoaded(), 0);
}

TEST_F(BinderTest, UnloadIsRefusedWhileAnObjectIsOpen) {
    char msg[256] = "";
    void* object = nullptr;
    // No GetReady call comes first: setxCreate loads the library itself. Freeing the object sets
    // the caller's pointer to null and brings the count back to 0, and only then does the unload
    // succeed.
    ASSERT_EQ(norv::setxCreate(&object, msg, sizeof msg), 1) << msg;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(host().setxObjects, 1);
    EXPECT_EQ(norv::setxLibraryUnload(), 0);
    EXPECT_EQ(norv::setxLibraryLoaded(), 1);
    EXPECT_EQ(norv::setxFree(&object), 1);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host().setxObjects, 0);
    EXPECT_EQ(norv::setxLibraryUnload(), 1);
    EXPECT_EQ(norv::setxLibraryLoaded(), 0);
}

TEST_F(BinderTest, SetxTakesTheDirectoryAsItsLoadPath) {
    char msg[256] = "";
    ASSERT_EQ(norv::setxGetReadyD(QX_HOST_DIR, msg, sizeof msg), 1) << msg;
    EXPECT_EQ(host().setxLoadPath, QX_HOST_DIR);
}

// The version query does not load the library by itself; it returns 0 with a message until a
// GetReady call has succeeded.
TEST_F(BinderTest, VersionQueryNeedsALoadedLibrary) {
    char msg[256] = "";
    EXPECT_EQ(norv::audxCorrectLibraryVersion(msg, sizeof msg), 0);
    EXPECT_STREQ(msg, "Library needs to be initialized first");
    ASSERT_EQ(norv::audxGetReady(msg, sizeof msg), 1);
    EXPECT_EQ(norv::audxCorrectLibraryVersion(msg, sizeof msg), 1);
}

// Each setter returns the value it stored: 7 and -3 both become 1, and 0 stays 0.
TEST_F(BinderTest, IndicatorSettersStoreOneForAnyNonzeroFlag) {
    EXPECT_EQ(norv::hvxGetScreenIndicator(), 1);
    EXPECT_EQ(norv::hvxSetScreenIndicator(7), 1);
    EXPECT_EQ(norv::hvxSetExitIndicator(0), 0);
    EXPECT_EQ(norv::hvxGetExitIndicator(), 0);
    EXPECT_EQ(norv::hvxSetExceptionIndicator(-3), 1);
    // Put back by hand, since the fixture calls no indicator setter of its own.
    norv::hvxSetExitIndicator(1);
    norv::hvxSetExceptionIndicator(0);
}

int callbackCalls = 0;
std::string callbackMessage;
// The callback is a plain function without a user pointer, so it records into globals, and a test
// has to zero callbackCalls before it counts. Returning 0 lets the stub go on and return.
int recordError(int count, const char* message) {
    ++callbackCalls;
    callbackMessage = message;
    return 0;
}

// A differing signature does not fail the load. Only that entry is replaced by a stub, while
// mdxModelType still reaches the library.
TEST_F(BinderTest, RejectedEntryIsBoundToItsStub) {
    host().rejected = {"mdxN"};
    char msg[256] = "";
    ASSERT_EQ(norv::mdxGetReady(msg, sizeof msg), 1) << msg;
    // The other entries are NORV's.
    host().model.type = 11;
    EXPECT_EQ(norv::mdxModelType(&host().model), 11);
    // With the exit and screen indicators off and a callback that does not ask
    // to stop, a stub reports and returns its zero value.
    norv::mdxSetExitIndicator(0);
    norv::mdxSetScreenIndicator(0);
    norv::mdxSetErrorCallback(recordError);
    callbackCalls = 0;
    // The model has 5 variables, so a result of 0 can only come from the stub.
    host().model.n = 5;
    EXPECT_EQ(norv::mdxN(&host().model), 0);
    EXPECT_EQ(callbackCalls, 1);
    EXPECT_EQ(callbackMessage,
              "mdxN could not be loaded: signature of mdxN differs from the library's");
    EXPECT_EQ(norv::mdxGetAPIErrorCount(), 1);
    // The callback, the indicators and the error count are set back here, because a stub called in
    // a later test would otherwise report to recordError or return instead of ending the process.
    norv::mdxSetErrorCallback(nullptr);
    norv::mdxSetExitIndicator(1);
    norv::mdxSetScreenIndicator(1);
    norv::mdxSetAPIErrorCount(0);
}

TEST_F(BinderTest, CallingAStubEndsTheProcessWith123) {
    // In this style the child process starts the test program again and runs this test up to the
    // death statement, so the setup and the load happen there too. The parent lives on and tears
    // down as usual.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host().rejected = {"hvxThreads"};
    char msg[256] = "";
    ASSERT_EQ(norv::hvxGetReady(msg, sizeof msg), 1) << msg;
    // The stub prints on standard output; the death test reads standard error.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            norv::hvxThreads(&host().env);
        },
        ::testing::ExitedWithCode(123),
        "hvxThreads could not be loaded: signature of hvxThreads differs from the library's");
}

// No GetReady call is made here. The slots must hold stubs before any load, so an early call ends
// with a message and code 123 and not with a jump through an empty pointer.
TEST_F(BinderTest, UnboundSlotsHoldTheirStubs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            norv::audxSetSystemName(nullptr, "x");
        },
        ::testing::ExitedWithCode(123), "audxSetSystemName could not be loaded: library not loaded");
}

}  // namespace
}  // namespace qxmtest

// The loader: messages and fallbacks for each blasoption value, the routine
// table of a user library (one variant lacks QX_dsyrk, the other QX_idamax),
// the once-per-context rule, and release of the table and library handle,
// also when a reload replaces them.
#include <cmath>

#include "kernel_test_util.h"
#include "kernels/kernels_internal.h"

using namespace quarix;
using namespace qxtest;

namespace {

// Drives loadBlasLibrary on fresh contexts and judges it from outside: by the captured text, the
// option value and flag it leaves, the slots of its table, and whether the shared object is still
// mapped. Calls through the wrappers then show which implementation a given state selects. Whether
// a library is mapped is a property of the whole process, so the release checks rely on earlier
// contexts having given up their handles. The path below exists to make dlopen fail.
const char kMissingLib[] = "/nonexistent/libqx_no_such_blas.so";

// Runs the loader on the context's own fields.
void runLoader(QX_context* ctx) {
    // The option, flag and table are passed by address because the loader changes them, for
    // example setting the option to 0 on a fallback. Unlike useBackend, this leaves the flag as it
    // is, so a second call tests the once-only rule.
    loadBlasLibrary(ctx, &ctx->opt.blasoption, ctx->opt.blasoptionlib, &ctx->blasLoaded, &ctx->blasTable);
}

bool libraryStillLoaded(const char* path) {
    // RTLD_NOLOAD returns a handle only if the library is already in memory and never loads it.
    void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    // A successful probe adds a reference of its own; without this call the probe would keep the
    // library mapped and spoil later checks.
    dlclose(h);
    return true;
}

std::string loaderErrorText(const char* path) {
    // The wording of dlerror differs between systems, so the expected text is taken from an
    // identical failing dlopen and not written out.
    void* h = dlopen(path, RTLD_NOW);
    EXPECT_EQ(h, nullptr);
    const char* e = dlerror();
    return e ? e : "";
}

// One row of the table test. The lib pointers may point into local strings, which must outlive the
// rows. A table and a handle are expected separately, because a failed dynamic load leaves a table
// without a handle.
struct LoaderCase {
    const char* name;
    int blasoption;
    const char* lib;
    int debug;
    std::string expectedOutput;
    int optionAfter;
    bool tableExpected;
    bool handleExpected;
};

TEST(BlasLoader, MessagesAndFallbacksByOption) {
    const std::string full = QX_USERBLAS_FULL;
    const std::string nosyrk = QX_USERBLAS_NOSYRK;
    const std::string change0 = "         Changing blasoption to 0.\n";
    // Every row that starts with option 2 expects a table, even when the option drops to 0. A
    // library lacking idamax loads without complaint, since that search is always internal, while
    // a missing dsyrk brings a warning but keeps option 2.
    const std::vector<LoaderCase> cases = {
        {"own", 0, nullptr, 2, "", 0, false, false},
        {"math kit", 1, nullptr, 2, "", 1, false, false},
        {"blis accepted silently", 3, nullptr, 2, "", 3, false, false},
        {"apple", 4, nullptr, 0,
         "WARNING: Apple Accelerate not available on this platform (blasoption=4).\n"
         "         Changing blasoption to 1.\n",
         1, false, false},
        {"cublas", 9, nullptr, 0, "WARNING: CUBLAS not available on this platform (blasoption=9).\n" + change0, 0,
         false, false},
        {"dynamic without name", 2, nullptr, 2,
         "WARNING: Option blasoption=2 but blasoptionlib not specified.\n" + change0, 0, true, false},
        {"dynamic with empty name", 2, "", 0,
         "WARNING: Option blasoption=2 but blasoptionlib not specified.\n" + change0, 0, true, false},
        {"missing file", 2, kMissingLib, 0,
         std::string("WARNING: Failed to load BLAS library '") + kMissingLib + "'.\n" + change0, 0, true, false},
        {"missing file traced", 2, kMissingLib, 2,
         std::string("--- Debug: dynamically loading library '") + kMissingLib + "'\n" + "--- Debug: dlerror(): " +
             loaderErrorText(kMissingLib) + "\n" + "WARNING: Failed to load BLAS library '" + kMissingLib + "'.\n" +
             change0,
         0, true, false},
        {"library without idamax", 2, full.c_str(), 0, "", 2, true, true},
        {"library without idamax traced", 2, full.c_str(), 2,
         "--- Debug: dynamically loading library '" + full + "'\n--- Debug: loaded '" + full + "'\n", 2, true, true},
        {"library without dsyrk", 2, nosyrk.c_str(), 0,
         "WARNING: Failed to load all BLAS functions in library '" + nosyrk + "'.\n" +
             "         Missing BLAS functions will use Quarix internal BLAS.\n",
         2, true, true},
        {"library without dsyrk traced", 2, nosyrk.c_str(), 2,
         "--- Debug: dynamically loading library '" + nosyrk + "'\n--- Debug: loaded '" + nosyrk + "'\n" +
             "--- Debug: failed to find 'QX_dsyrk' in '" + nosyrk + "'\n" +
             "WARNING: Failed to load all BLAS functions in library '" + nosyrk + "'.\n" +
             "         Missing BLAS functions will use Quarix internal BLAS.\n",
         2, true, true},
    };
    for (const LoaderCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        TestContext tc;
        tc->opt.blasoption = lc.blasoption;
        tc->opt.debug = lc.debug;
        setOwnedString(tc, &tc->opt.blasoptionlib, lc.lib);
        runLoader(tc);
        EXPECT_EQ(tc.out, lc.expectedOutput);
        EXPECT_EQ(tc->opt.blasoption, lc.optionAfter);
        // The flag is set after failures too, so a bad library name is reported once and not at
        // each solve.
        EXPECT_EQ(tc->blasLoaded, 1);
        EXPECT_EQ(tc->blasTable != nullptr, lc.tableExpected);
        if (tc->blasTable != nullptr) {
            EXPECT_EQ(tc->blasTable->handle != nullptr, lc.handleExpected);
        }
    }
}

TEST(BlasLoader, TableHoldsExactlyTheExportedRoutines) {
    TestContext tc;
    useBackend(tc, Backend::Library, QX_USERBLAS_NOSYRK);
    ASSERT_NE(tc->blasTable, nullptr);
    // Comparing the two conditions for equality tests both directions: the dsyrk slot must be
    // empty and each other slot filled.
    for (int i = 0; i < kBlasRoutineCount; ++i)
        EXPECT_EQ(tc->blasTable->routine[i] == nullptr, i == kBlasDsyrk) << "slot " << i;
    TestContext tc2;
    useBackend(tc2, Backend::Library, QX_USERBLAS_FULL);
    for (int i = 0; i < kBlasRoutineCount; ++i)
        EXPECT_EQ(tc2->blasTable->routine[i] == nullptr, i == kBlasIdamax) << "slot " << i;
}

TEST(BlasLoader, MissingRoutineRunsInternallyWhileOthersComeFromTheLibrary) {
    TestContext tc;
    useBackend(tc, Backend::Library, QX_USERBLAS_NOSYRK);
    const int n = 3, k = 2;
    const std::vector<double> a = randomVector(6, 40);
    const double one = 1.0, zero = 0.0;
    std::vector<double> c(9, 0.0), g(9, 0.0);
    const int gemmBefore = libraryCalls(tc, kBlasDgemm);
    blasDsyrk(tc, kBlasUpper, kBlasNoTrans, &n, &k, &one, a.data(), &n, &zero, c.data(), &n);
    // The product A A^T from the library's dgemm is the reference for the internal dsyrk. It fills
    // the whole matrix, so only the upper triangle is compared below.
    blasDgemm(tc, kBlasNoTrans, kBlasTrans, &n, &n, &k, &one, a.data(), &n, a.data(), &n, &zero, g.data(), &n);
    // The library still answers for a slot it has no routine for, and zero shows that the call
    // went elsewhere.
    EXPECT_EQ(libraryCalls(tc, kBlasDsyrk), 0);
    EXPECT_EQ(libraryCalls(tc, kBlasDgemm), gemmBefore + 1);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) EXPECT_NEAR(at(c, n, i, j), at(g, n, i, j), kTightTol);
    EXPECT_EQ(tc->opt.blasoption, 2);
}

TEST(BlasLoader, KernelCallsBeforeTheFirstLoadRunOurOwnRoutines) {
    // Our own norm reports a NaN entry as 1e100; the math kit does not.
    const double withNan[] = {1.0, NAN};
    TestContext tc;
    ASSERT_EQ(tc->opt.blasoption, 1);
    // The option already names the math kit, yet the result is that of our own norm: until the
    // loader has run, the option alone does not select a back end.
    EXPECT_EQ(blasDnrm2(tc, 2, withNan, 1), 1e100);
    runLoader(tc);
    EXPECT_NE(blasDnrm2(tc, 2, withNan, 1), 1e100);
    // Apple Accelerate becomes the math kit.
    TestContext apple;
    apple->opt.blasoption = 4;
    runLoader(apple);
    EXPECT_NE(blasDnrm2(apple, 2, withNan, 1), 1e100);
}

TEST(BlasLoader, RunsOncePerContextUntilTheFlagIsCleared) {
    TestContext tc;
    // At this debug level a real load prints its trace, which makes the output a sign of whether
    // loading took place.
    tc->opt.debug = 2;
    tc->opt.blasoption = 2;
    setOwnedString(tc, &tc->opt.blasoptionlib, QX_USERBLAS_FULL);
    runLoader(tc);
    const std::string first = tc.out;
    ASSERT_NE(first, "");
    // Emptied so that the silence of the second run can be told from the text of the first.
    tc.out.clear();
    runLoader(tc);
    EXPECT_EQ(tc.out, "");
    // Setting blasoptionlib clears the flag: the next solve loads again.
    tc->blasLoaded = 0;
    runLoader(tc);
    EXPECT_EQ(tc.out, first);
}

TEST(BlasLoader, IntegerChangesAfterTheLoadUseTheExistingTable) {
    TestContext tc;
    useBackend(tc, Backend::Library);
    const double x[] = {1.0, 2.0};
    const int before = libraryCalls(tc, kBlasDdot);
    blasDdot(tc, 2, x, 1, x, 1);
    EXPECT_EQ(libraryCalls(tc, kBlasDdot), before + 1);
    // The wrappers look at the option on each call. With 0 the table is bypassed and the count
    // stays at before + 1; setting 2 again reaches the same table without another load.
    tc->opt.blasoption = 0;  // integer setter: the flag stays
    blasDdot(tc, 2, x, 1, x, 1);
    EXPECT_EQ(libraryCalls(tc, kBlasDdot), before + 1);
    tc->opt.blasoption = 2;
    blasDdot(tc, 2, x, 1, x, 1);
    EXPECT_EQ(libraryCalls(tc, kBlasDdot), before + 2);
}

TEST(BlasLoader, ReloadReleasesThePreviousTableAndHandle) {
    // The later checks that the library is gone mean something only if nobody else holds it at the
    // start.
    ASSERT_FALSE(libraryStillLoaded(QX_USERBLAS_NOSYRK));
    TestContext tc;
    useBackend(tc, Backend::Library, QX_USERBLAS_NOSYRK);
    ASSERT_TRUE(libraryStillLoaded(QX_USERBLAS_NOSYRK));
    // A new blasoptionlib clears the flag; the next load starts afresh.
    useBackend(tc, Backend::Library, QX_USERBLAS_FULL);
    EXPECT_FALSE(libraryStillLoaded(QX_USERBLAS_NOSYRK));
    useBackend(tc, Backend::Own);
    EXPECT_EQ(tc->blasTable, nullptr);
    EXPECT_FALSE(libraryStillLoaded(QX_USERBLAS_FULL));
}

TEST(BlasLoader, FreeReleasesATableLeftAfterTheFlagWasCleared) {
    TestContext tc;
    useBackend(tc, Backend::Library, QX_USERBLAS_NOSYRK);
    tc->blasLoaded = 0;  // an option change after the load
    // The flag passed is 0 although a table exists, so the release must go by the table pointer
    // and not by the flag.
    freeBlasLibrary(tc->blasLoaded, &tc->blasTable);
    EXPECT_EQ(tc->blasTable, nullptr);
    EXPECT_FALSE(libraryStillLoaded(QX_USERBLAS_NOSYRK));
    freeBlasLibrary(0, &tc->blasTable);  // nothing left: no effect
}

TEST(BlasLoader, ContextsHoldTheirOwnHandles) {
    TestContext a, b;
    useBackend(a, Backend::Library, QX_USERBLAS_FULL);
    useBackend(b, Backend::Library, QX_USERBLAS_FULL);
    // Handles from dlopen are counted, so this drops one reference and the library stays mapped
    // for b, whose table must keep working.
    freeBlasLibrary(a);
    EXPECT_TRUE(libraryStillLoaded(QX_USERBLAS_FULL));
    const double x[] = {3.0, 4.0};
    const int before = libraryCalls(b, kBlasDnrm2);
    EXPECT_DOUBLE_EQ(blasDnrm2(b, 2, x, 1), 5.0);
    EXPECT_EQ(libraryCalls(b, kBlasDnrm2), before + 1);
}

}  // namespace

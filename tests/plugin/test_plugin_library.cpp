// The built plug-in itself: what it exports, where it finds the solver library,
// and a run of NORV's six calls through the driver with the stand-in host
// complete, without setx and without any interface library.
#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "plugin_test_util.h"

namespace qxmtest {
namespace {

// A file that can't be opened gives an empty string, not an error, so a caller sees a missing file
// as missing content.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The defined global symbols of the dynamic symbol table and the run path.
struct DynamicFacts {
    // Both members hold copies, so they outlive the file image, which is local to readDynamic.
    std::set<std::string> exported;
    std::string runpath;
};

// Walks the section headers of the 64-bit ELF image in place. The symbol section fills the
// exported names and the dynamic section the run path. Either may come first, since each finds its
// own string table.
DynamicFacts readDynamic(const std::string& path) {
    DynamicFacts facts;
    const std::string image = readAll(path);
    // A missing or cut file ends here with empty facts, so the test fails on its comparison and no
    // header is read past the end of the image.
    if (image.size() < sizeof(Elf64_Ehdr)) return facts;
    const char* base = image.data();
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr& sh = sections[i];
        // For both section types used below, sh_link is the index of the section with their
        // strings; for other types the pointer goes unused.
        const char* strings = base + sections[sh.sh_link].sh_offset;
        if (sh.sh_type == SHT_DYNSYM) {
            const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh.sh_offset);
            for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
                const int bind = ELF64_ST_BIND(syms[k].st_info);
                // Undefined entries are imports and are left out. Weak symbols count as exports,
                // so a stray inline function or template instance that becomes visible also breaks
                // the exact comparison.
                if (syms[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
                    facts.exported.insert(strings + syms[k].st_name);
                }
            }
        } else if (sh.sh_type == SHT_DYNAMIC) {
            const auto* dyn = reinterpret_cast<const Elf64_Dyn*>(base + sh.sh_offset);
            for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Dyn); ++k) {
                // Linkers write the run path under either tag depending on their settings; the
                // value is an offset into the string table.
                if (dyn[k].d_tag == DT_RUNPATH || dyn[k].d_tag == DT_RPATH) {
                    facts.runpath = strings + dyn[k].d_un.d_val;
                }
            }
        }
    }
    return facts;
}

// Cuts at the last slash: "/a/b/lib.so" gives "/a/b". Without a slash rfind returns npos and the
// whole path comes back.
std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The set comparison works both ways: a missing entry fails, and so does an additional visible
// symbol. $ORIGIN stands for the plug-in's own directory at load time, which is why both files
// must lie in the same one.
TEST(PluginLibrary, ExportsOnlyTheSixEntriesAndFindsTheSolverBesideItself) {
    const DynamicFacts facts = readDynamic(QX_PLUGIN_FILE);
    EXPECT_EQ(facts.exported,
              (std::set<std::string>{"qxmInitialize", "qxmCreate", "qxmReadyAPI", "qxmCallSolver",
                                     "qxmFree", "qxmFinalize"}));
    EXPECT_EQ(facts.runpath, "$ORIGIN");
    EXPECT_EQ(directoryOf(QX_PLUGIN_FILE), directoryOf(QX_SOLVER_LIBRARY_FILE));
}

struct DriverRun {
    // Stays -1 for a driver that did not exit by itself, for example one ended by a signal.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the driver with the given library path (the only place the stand-in's
// libraries are found) on a system directory with the default definitions.
DriverRun runDriver(const std::string& libraryPath, const std::string& sysDir, int solves) {
    const std::string outFile = sysDir + "/driver.out", errFile = sysDir + "/driver.err";
    const std::string solvesText = std::to_string(solves);
    const pid_t pid = fork();
    if (pid == 0) {
        // Set in the child only, so the test process keeps its environment. The dynamic loader
        // reads the variable at program start, hence before execl.
        setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execl(QX_NORV_DRIVER, QX_NORV_DRIVER, QX_PLUGIN_FILE, sysDir.c_str(), solvesText.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves out the exit handlers and the stdio buffers
        // copied from the test process, which would otherwise be written twice.
        _exit(127);
    }
    DriverRun run;
    int status = 0;
    // The output files are complete only once the child has ended, so the wait comes before they
    // are read.
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readAll(outFile);
    run.err = readAll(errFile);
    return run;
}

// Compares whole lines, so "modelstat=1" is not found in "modelstat=13".
bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (l == line) return true;
    }
    return false;
}

class DriverTest : public PluginTest {};

TEST_F(DriverTest, NorvRunsTheSixExportsThroughTheBuiltPlugin) {
    const DriverRun run = runDriver(QX_HOST_DIR, dir(), 2);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // rfind with position 0 tests for a prefix. After the first solve the sequence goes on with
    // qxmReadyAPI, without a second qxmCreate: one record serves both solves.
    EXPECT_EQ(run.out.rfind("qxmCreate=0\nqxmReadyAPI=0\nqxmCallSolver=0\nqxmReadyAPI=0\n", 0), 0u)
        << run.out;
    EXPECT_TRUE(hasLine(run.out, "audit|QUARIX  stand-in NORV host 1.0"));
    EXPECT_TRUE(hasLine(run.out, "statnoc|--- Dovenra Quarix Optimizer 13.2.0"));
    // The host's model has no variables: nothing to solve, and it is optimal.
    EXPECT_TRUE(hasLine(run.out, "modelstat=1"));
    EXPECT_TRUE(hasLine(run.out, "solvestat=1"));
    EXPECT_EQ(run.err, "");
}

// The driver itself still exits with 0; the failure shows in the return value it prints and in the
// statuses. MDX is there in this set-up, so the line reaches NORV's status channel and the
// statuses can be set.
TEST_F(DriverTest, MissingSetxLibraryIsAnInitError) {
    const DriverRun run = runDriver(QX_HOST_NOSETX_DIR, dir(), 1);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "qxmReadyAPI=1"));
    // The text is matched only up to the colon, as the loader's own reason follows it.
    EXPECT_NE(run.out.find("statnoc|*** INIT ERROR: Can't initialize SETX: Could not load shared "
                           "library libsetxdclib64.so: "),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(hasLine(run.out, "modelstat=13"));
    EXPECT_TRUE(hasLine(run.out, "solvestat=9"));
}

// Without MDX the model object can't be reached, so the statuses keep their initial -1 and the
// error with its contact line goes to standard error.
TEST_F(DriverTest, MissingModelLibraryGoesToStandardErrorWithoutStatuses) {
    const DriverRun run = runDriver(QX_HOST_NONE_DIR, dir(), 1);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "qxmReadyAPI=1"));
    EXPECT_EQ(run.err.rfind("*** INIT ERROR: Can't initialize MDX: Could not load shared library "
                            "libomnixdclib64.so: ",
                            0),
              0u)
        << run.err;
    EXPECT_TRUE(hasLine(run.err, "*** Contact support@dovenra.example for help."));
    EXPECT_TRUE(hasLine(run.out, "modelstat=-1"));
    EXPECT_TRUE(hasLine(run.out, "solvestat=-1"));
}

}  // namespace
}  // namespace qxmtest

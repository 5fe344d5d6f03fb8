// The stand-in host's driver: loads the plug-in with the dynamic loader and
// calls its six exports in NORV's order, then prints what NORV received.
//   norv_driver <plug-in> <system directory> [solves]
// Output lines: "<export>=<result>", "modelstat=", "solvestat=", then every
// log and status event as "<channel>|<text>". Exit code 0 after a run, 2 when
// the plug-in cannot be loaded, 3 when an export is missing. After a failed
// qxmReadyAPI the driver, as NORV, calls no qxmCallSolver.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "standin.h"

namespace {

template <class F>
bool bind(void* lib, const char* name, F* fn) {
    void* p = dlsym(lib, name);
    if (p == nullptr) std::fprintf(stderr, "missing export %s\n", name);
    *reinterpret_cast<void**>(fn) = p;
    return p != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: norv_driver <plug-in> <system directory> [solves]\n");
        return 2;
    }
    const int solves = argc > 3 ? std::atoi(argv[3]) : 1;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    void (*initialize)() = nullptr;
    void (*finalize)() = nullptr;
    int (*create)(void**, char*) = nullptr;
    void (*release)(void**) = nullptr;
    int (*ready)(void*, void*) = nullptr;
    int (*callSolver)(void*) = nullptr;
    if (!bind(lib, "qxmInitialize", &initialize) || !bind(lib, "qxmFinalize", &finalize) ||
        !bind(lib, "qxmCreate", &create) || !bind(lib, "qxmFree", &release) ||
        !bind(lib, "qxmReadyAPI", &ready) || !bind(lib, "qxmCallSolver", &callSolver)) {
        return 3;
    }
    standin::reset();
    standin::HostState& host = standin::state();
    host.env.strOpts["NameSysDir"] = std::string(argv[2]) + "/";

    initialize();
    void* handle = nullptr;
    char msg[256];
    std::printf("qxmCreate=%d\n", create(&handle, msg));
    // As NORV, no solve after a failed ready step.
    for (int i = 0; i < solves; ++i) {
        const int rc = ready(handle, &host.model);
        std::printf("qxmReadyAPI=%d\n", rc);
        if (rc != 0) break;
        std::printf("qxmCallSolver=%d\n", callSolver(handle));
    }
    release(&handle);
    finalize();
    std::printf("modelstat=%d\nsolvestat=%d\n", host.model.modelStat, host.model.solveStat);
    for (const standin::Event& e : host.env.events) {
        std::printf("%s|%s\n", e.channel.c_str(), e.text.c_str());
    }
    std::fflush(stdout);
    return 0;
}

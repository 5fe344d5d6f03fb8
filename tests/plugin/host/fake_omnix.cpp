// The stand-in of NORV's libomnixdclib64.so: the model-object (mdx),
// environment (hvx) and audit (audx) interfaces over the stand-in's state.
#include <string>

#include "standin.h"

using namespace standin;

namespace {

ModelObject* model(void* h) { return static_cast<ModelObject*>(h); }
Environment* env(void* h) { return static_cast<Environment*>(h); }
// A null text is stored as an empty string, because building a std::string from a null pointer is
// undefined. All channels append to one list, so tests can check the order of calls across
// channels.
void record(void* h, const char* channel, const char* text) {
    env(h)->events.push_back({channel, text != nullptr ? text : ""});
}

// Unlike the head tokens this object carries data: the name that CaudxSetSystemName stores and
// CaudxGetAuditLine puts in front of its line.
struct AuditObject {
    std::string systemName;
};

// Objects of the head creators carry nothing: tests count them.
void createToken(void** h) {
    *h = new int(0);
    // One counter serves the mdx and hvx creators here and the namx ones, so it shows only their
    // sum. It returns to its earlier value when each create is paired with a free.
    ++state().headObjects;
}
void freeToken(void** h) {
    // The cast has to name the type that createToken allocated, since deleting through a void
    // pointer is undefined.
    delete static_cast<int*>(*h);
    *h = nullptr;
    --state().headObjects;
}

}  // namespace

extern "C" {

// ---- heads --------------------------------------------------------------------
STANDIN_API void mdxXCreate(void** h) { createToken(h); }
// The string argument is ignored, so the result is the same token that mdxXCreate makes.
STANDIN_API void CmdxXCreateD(void** h, const char*) { createToken(h); }
STANDIN_API void mdxXFree(void** h) { freeToken(h); }
STANDIN_API int CmdxXCheck(const char* name, int nargs, const int* codes, char* msg) {
    return checkEntry("mdx", name, nargs, codes, msg);
}
STANDIN_API int CmdxXAPIVersion(int api, char* msg, int* compatible) {
    return checkVersion("mdx", api, msg, compatible);
}
STANDIN_API void hvxXCreate(void** h) { createToken(h); }
STANDIN_API void ChvxXCreateD(void** h, const char*) { createToken(h); }
STANDIN_API void hvxXFree(void** h) { freeToken(h); }
STANDIN_API int ChvxXCheck(const char* name, int nargs, const int* codes, char* msg) {
    return checkEntry("hvx", name, nargs, codes, msg);
}
STANDIN_API int ChvxXAPIVersion(int api, char* msg, int* compatible) {
    return checkVersion("hvx", api, msg, compatible);
}
STANDIN_API void audxXCreate(void** h) {
    *h = new AuditObject();
    // Audit objects have their own counter, so a leaked one can be told from a leaked head token.
    ++state().audxObjects;
}
STANDIN_API void audxXFree(void** h) {
    // The cast back to AuditObject lets the delete run the destructor of its string.
    delete static_cast<AuditObject*>(*h);
    *h = nullptr;
    --state().audxObjects;
}
STANDIN_API int CaudxXCheck(const char* name, int nargs, const int* codes, char* msg) {
    return checkEntry("audx", name, nargs, codes, msg);
}
STANDIN_API int CaudxXAPIVersion(int api, char* msg, int* compatible) {
    return checkVersion("audx", api, msg, compatible);
}

// ---- mdx ----------------------------------------------------------------------
STANDIN_API void* mdxEnvironment(void* h) { return model(h)->env; }
STANDIN_API int mdxDictionary(void* h) { return model(h)->dictionary; }
// The handle is the address of a member, so repeated calls return the same pointer. It stays the
// same across reset(), which assigns the state in place.
STANDIN_API void* mdxDict(void* h) { return &model(h)->dictToken; }
STANDIN_API int mdxModelType(void* h) { return model(h)->type; }
STANDIN_API int mdxN(void* h) {
    // Tests that only set n get default variables.
    ModelObject* mo = model(h);
    // The list only grows: with n = 3 and one filled variable, two default ones are added, while a
    // list longer than n is left alone. Growing may move the elements, so pointers into vars taken
    // before this call may no longer hold.
    if (mo->vars.size() < static_cast<size_t>(mo->n)) mo->vars.resize(static_cast<size_t>(mo->n));
    return mo->n;
}
STANDIN_API void mdxModelStatSet(void* h, int v) { model(h)->modelStat = v; }
STANDIN_API void mdxSolveStatSet(void* h, int v) { model(h)->solveStat = v; }
STANDIN_API int mdxOptFile(void* h) { return model(h)->optFile; }
STANDIN_API char* CmdxNameOptFile(void* h, char* buf) {
    return copyString(buf, model(h)->optFileName);
}
// Setting the same item again overwrites it, so tests see the last value per item and not the
// number of calls.
STANDIN_API void mdxSetHeadnTail(void* h, int item, double v) { model(h)->headTail[item] = v; }

// ---- hvx ----------------------------------------------------------------------
STANDIN_API void ChvxLog(void* h, const char* text) { record(h, "log", text); }
STANDIN_API void ChvxLogStat(void* h, const char* text) { record(h, "stat", text); }
STANDIN_API void ChvxLogStatNoC(void* h, const char* text) { record(h, "statnoc", text); }
// The switches are recorded as events with empty text in the same list as the log lines, which
// shows what text fell between "con" and "coff".
STANDIN_API void hvxStatCon(void* h) { record(h, "con", ""); }
STANDIN_API void hvxStatCoff(void* h) { record(h, "coff", ""); }
STANDIN_API void ChvxStatAudit(void* h, const char* text) { record(h, "audit", text); }
STANDIN_API int ChvxGetIntOpt(void* h, const char* name) {
    // The lookup uses find because operator[] would insert the missing name. An absent option
    // reads as 0, which a caller cannot tell from one set to 0.
    const auto it = env(h)->intOpts.find(name);
    return it == env(h)->intOpts.end() ? 0 : it->second;
}
STANDIN_API double ChvxGetDblOpt(void* h, const char* name) {
    const auto it = env(h)->dblOpts.find(name);
    return it == env(h)->dblOpts.end() ? 0.0 : it->second;
}
STANDIN_API char* ChvxGetStrOpt(void* h, const char* name, char* buf) {
    const auto it = env(h)->strOpts.find(name);
    // An absent option gives an empty string, so buf is filled in either case.
    return copyString(buf, it == env(h)->strOpts.end() ? "" : it->second);
}
STANDIN_API int hvxSynchronizeOpt(void* h, void* opt) {
    auto* obj = static_cast<SetxObject*>(opt);
    // Settings are applied in list order, so when a name occurs twice the later value that parses
    // wins.
    for (const auto& setting : env(h)->sync) {
        SetxOption* option = findOption(obj, setting.first.c_str());
        // Names the option object does not define are passed over without a message, and a value
        // that does not parse leaves its option unchanged. The result is 1 in these cases too.
        if (option != nullptr) setFromText(option, setting.second);
    }
    return 1;
}
STANDIN_API int hvxThreads(void* h) { return env(h)->threads; }
STANDIN_API int hvxTerminateGet(void* h) { return env(h)->terminate; }
STANDIN_API double hvxTimeDiffStart(void* h) {
    // Time is simulated and moves only when it is read here. With clock 0 and clockStep 2.5,
    // successive calls return 0, 2.5 and 5, so a test can bring about a time limit without
    // waiting.
    const double now = env(h)->clock;
    env(h)->clock += env(h)->clockStep;
    return now;
}
// This returns the step itself and leaves the clock where it is, so calls to it do not change what
// hvxTimeDiffStart returns next.
STANDIN_API double hvxTimeDiff(void* h) { return env(h)->clockStep; }

// ---- audx ---------------------------------------------------------------------
STANDIN_API void CaudxSetSystemName(void* h, const char* name) {
    static_cast<AuditObject*>(h)->systemName = name;
}
STANDIN_API char* CaudxGetAuditLine(void* h, char* buf) {
    // The name is joined in front of a fixed text; before a name is set, the line starts with the
    // two spaces.
    return copyString(buf, static_cast<AuditObject*>(h)->systemName + "  stand-in NORV host 1.0");
}

}  // extern "C"

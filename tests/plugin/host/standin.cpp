// The stand-in host's state, its signature tables and version checks.
#include "standin.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qxm_host.h"

namespace standin {
namespace {

// A row's codes number one more than the entry's arguments, which checkEntry relies on when it
// compares lengths.
struct TableRow {
    const char* iface;
    const char* name;
    std::vector<int> codes;
};

// The stand-in's tables: the entries the plug-in binds, with the same codes.
const std::vector<TableRow>& table() {
    using namespace norv;
    // Each QXM_ENTRY line in the included lists expands to one row, and IFACE is redefined before
    // each list to label its rows. The table is built once, on first use.
    static const std::vector<TableRow> rows = {
#define QXM_ENTRY(name, cname, R, PARAMS, ...) {IFACE, #name, {__VA_ARGS__}},
#define IFACE "mdx"
#include "qxm_mdx_entries.inc"
#undef IFACE
#define IFACE "hvx"
#include "qxm_hvx_entries.inc"
#undef IFACE
#define IFACE "setx"
#include "qxm_setx_entries.inc"
#undef IFACE
#define IFACE "audx"
#include "qxm_audx_entries.inc"
#undef IFACE
#undef QXM_ENTRY
    };
    return rows;
}

void writeMessage(char* msg, const std::string& text) {
    if (msg != nullptr) copyString(msg, text);
}

}  // namespace

HostState& state() {
    // The object is never deleted, so code that runs while the process exits can still reach it.
    static HostState* s = new HostState();
    return *s;
}

void reset() {
    HostState& s = state();
    // Assigning in place keeps references from state() and the addresses of env and model valid.
    // The fresh model has a null env, so the link below must come after this line.
    s = HostState();
    s.model.env = &s.env;
    // NORV's own defaults for the run settings the plug-in reads.
    s.env.dblOpts = {{"ResLim", 1000.0}, {"OptCA", 0.0}, {"OptCR", 1e-4}};
    s.env.intOpts = {{"IterLim", 2147483647}, {"NodeLim", 0}, {"Integer1", 0}};
}

void resizeVariables(int n) {
    // Earlier variables are replaced, with their bounds and levels, so call this before filling
    // them in.
    state().model.vars.assign(static_cast<size_t>(n), Variable());
    state().model.n = n;
}

char* copyString(char* buf, const std::string& text) {
    // One place is kept for the terminator: in a 256-character buffer, a text of 300 characters is
    // cut to 255.
    const size_t n = std::min(text.size(), static_cast<size_t>(norv::kStringBufferSize - 1));
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return buf;
}

SetxOption* findOption(SetxObject* obj, const char* name) {
    for (SetxOption& o : obj->options) {
        // Names match without regard to case. The pointer leads into the options vector, so it may
        // no longer hold once a definition is added.
        if (strcasecmp(o.name.c_str(), name) == 0) return &o;
    }
    return nullptr;
}

bool setFromText(SetxOption* option, const std::string& text) {
    char* end = nullptr;
    switch (option->type) {
        case 1: {
            const long v = std::strtol(text.c_str(), &end, 10);
            // The first test refuses text without a number, the second refuses leftovers: "12x"
            // and "1.5" both fail for an integer. The option is then left as it was and not marked
            // as defined.
            if (end == text.c_str() || *end != '\0') return false;
            option->ival = static_cast<int>(v);
            break;
        }
        case 2: {
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0') return false;
            option->dval = v;
            break;
        }
        // Types other than 1 and 2 keep the text as given, so they cannot fail.
        default: option->sval = text; break;
    }
    option->defined = true;
    return true;
}

int interfaceVersion(const std::string& iface) {
    static const std::map<std::string, int> versions = {
        {"mdx", 26}, {"hvx", 7}, {"setx", 4}, {"audx", 5}, {"namx", 2}};
    const int v = versions.at(iface);
    // A test that lists "mdx" in wrongVersion makes it report 27 instead of 26, so a caller asking
    // for 26 is refused.
    return state().wrongVersion.count(iface) ? v + 1 : v;
}

int checkVersion(const std::string& iface, int api, char* msg, int* compatible) {
    const int have = interfaceVersion(iface);
    // Only an equal version passes; a newer library is refused just like an older one.
    if (api != have) {
        char text[128];
        std::snprintf(text, sizeof text, "%s: interface version %d asked, the library has %d",
                      iface.c_str(), api, have);
        writeMessage(msg, text);
        if (compatible != nullptr) *compatible = 0;
        return 0;
    }
    writeMessage(msg, "");
    if (compatible != nullptr) *compatible = 1;
    return 1;
}

int checkEntry(const std::string& iface, const char* name, int nargs, const int* codes,
               char* msg) {
    for (const TableRow& row : table()) {
        if (iface != row.iface || std::strcmp(row.name, name) != 0) continue;
        // Rejection goes by entry name alone and is tested before the codes, so even a matching
        // signature is refused.
        if (state().rejected.count(name)) {
            writeMessage(msg, std::string("signature of ") + name + " differs from the library's");
            return 0;
        }
        // The length test comes first because std::equal reads as many codes as the row holds. A
        // call with 2 arguments needs a row of 3 codes.
        const bool same = nargs + 1 == static_cast<int>(row.codes.size()) &&
                          std::equal(row.codes.begin(), row.codes.end(), codes);
        writeMessage(msg, same ? "" : std::string("signature of ") + name + " does not match");
        return same ? 1 : 0;
    }
    writeMessage(msg, std::string("entry ") + name + " not known");
    return 0;
}

}  // namespace standin

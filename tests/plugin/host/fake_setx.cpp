// The stand-in of NORV's libsetxdclib64.so: option definitions, parameter
// files, messages and option access by name and by number.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "standin.h"

using namespace standin;

namespace {

SetxObject* obj(void* h) { return static_cast<SetxObject*>(h); }

void message(void* h, const std::string& text, int kind) {
    obj(h)->messages.push_back({text, kind});
}

// Lines of a file without comments ("*" first) and blank lines, with numbers.
bool readLines(const char* path, std::vector<std::pair<int, std::string>>* lines) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    // The number counts every line of the file, skipped ones too, so messages match what an editor
    // shows: an option below one comment line gets number 2.
    for (int nr = 1; std::getline(in, line); ++nr) {
        // The carriage return counts as blank, so an empty line of a file with Windows line ends
        // is skipped as well.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '*') continue;
        lines->push_back({nr, line});
    }
    // A file with only comments or blank lines succeeds with an empty list; false means only that
    // it could not be opened.
    return true;
}

// The lookup for writers: an unknown name leaves an error message and gives null. The getters call
// findOption directly and so add no message.
SetxOption* option(void* h, const char* name) {
    SetxOption* o = findOption(obj(h), name);
    if (o == nullptr) message(h, std::string("*** Unknown option ") + name, KIND_ERROR);
    return o;
}

}  // namespace

extern "C" {

// ---- heads --------------------------------------------------------------------
STANDIN_API void XCreate(void** h) {
    *h = new SetxObject();
    ++state().setxObjects;
}
STANDIN_API void XFree(void** h) {
    delete obj(*h);
    *h = nullptr;
    --state().setxObjects;
}
STANDIN_API int CXCheck(const char* name, int nargs, const int* codes, char* msg) {
    return checkEntry("setx", name, nargs, codes, msg);
}
STANDIN_API int CXAPIVersion(int api, char* msg, int* compatible) {
    return checkVersion("setx", api, msg, compatible);
}
// The path belongs to the whole process and not to one object, so it can be set before XCreate;
// reset() clears it.
STANDIN_API void CsetxSetLoadPath(const char* path) { state().setxLoadPath = path; }
STANDIN_API void CsetxGetLoadPath(char* buf) { copyString(buf, state().setxLoadPath); }

// ---- files --------------------------------------------------------------------
// Definition lines: name, data type, reference number.
STANDIN_API int CsetxReadDefinition(void* h, const char* path) {
    // Counted before the file is opened, so failed attempts are included.
    ++state().definitionReads;
    std::vector<std::pair<int, std::string>> lines;
    if (!readLines(path, &lines)) {
        message(h, std::string("*** Could not open definition file ") + path, KIND_ERROR);
        return 1;
    }
    for (const auto& line : lines) {
        std::istringstream fields(line.second);
        SetxOption o;
        // The line "useq 1 0" gives an integer option named useq with reference number 0. Further
        // words are ignored; a missing field or a type that is not a number ends the reading.
        if (!(fields >> o.name >> o.type >> o.ref)) {
            message(h, "*** Bad definition in line " + std::to_string(line.first), KIND_ERROR);
            // Definitions from the lines before the bad one stay in the object.
            return 1;
        }
        // Duplicates are not checked. findOption returns the first match, so a second definition
        // of a name can be reached only by number.
        obj(h)->options.push_back(o);
    }
    // The count is the total in the object, including definitions from earlier reads.
    message(h, "Read " + std::to_string(obj(h)->options.size()) + " option definitions",
            KIND_NOTE);
    return 0;
}

// Parameter lines: name and value.
STANDIN_API int CsetxReadParameterFile(void* h, const char* path) {
    std::vector<std::pair<int, std::string>> lines;
    if (!readLines(path, &lines)) {
        message(h, std::string("*** Could not open option file ") + path, KIND_ERROR);
        return 1;
    }
    // A bad line is counted and reading goes on, so one mistake does not hide the settings below
    // it. A result of 1 can also mean that the file could not be opened; the messages tell the two
    // apart.
    int errors = 0;
    for (const auto& line : lines) {
        // The echo is written before the line is parsed, so an error message follows the line it
        // concerns.
        if (obj(h)->echo) message(h, "    " + line.second, KIND_ECHO);
        std::istringstream fields(line.second);
        std::string name, value;
        // Only the first word after the name is the value. A line with just a name leaves it
        // empty, which number options refuse and string options accept.
        fields >> name >> value;
        SetxOption* o = option(h, name.c_str());
        // option() has already written the message, so only the count is left to do.
        if (o == nullptr) {
            ++errors;
        } else if (!setFromText(o, value)) {
            message(h, "*** Bad value for option " + name, KIND_ERROR);
            ++errors;
        }
    }
    message(h, "Finished reading " + std::string(path), KIND_NOTE);
    return errors;
}

// ---- messages and modes -------------------------------------------------------
STANDIN_API int setxMessageCount(void* h) { return static_cast<int>(obj(h)->messages.size()); }
STANDIN_API void CsetxGetMessage(void* h, int nr, char* buf, int* kind) {
    // Messages are numbered from 1 to setxMessageCount; at() throws std::out_of_range for other
    // numbers.
    const auto& m = obj(h)->messages.at(static_cast<size_t>(nr - 1));
    copyString(buf, m.text);
    *kind = m.kind;
}
// Numbering starts at 1 again after this.
STANDIN_API void setxClearMessages(void* h) { obj(h)->messages.clear(); }
STANDIN_API void setxEOLOnlySet(void* h, int v) { obj(h)->eolOnly = v; }
STANDIN_API void setxEchoSet(void* h, int v) { obj(h)->echo = v; }
STANDIN_API void setxResetAllRecent(void*) {}

// ---- access -------------------------------------------------------------------
STANDIN_API int setxCount(void* h) { return static_cast<int>(obj(h)->options.size()); }
STANDIN_API int setxGetInfoNr(void* h, int nr, int* defined, int* ref, int* type) {
    // Options are numbered from 1 in the order of their definition. Outside that range the result
    // is 0 and the outputs are not written.
    if (nr < 1 || nr > setxCount(h)) return 0;
    const SetxOption& o = obj(h)->options[static_cast<size_t>(nr - 1)];
    *defined = o.defined;
    *ref = o.ref;
    *type = o.type;
    return 1;
}
STANDIN_API int CsetxGetValuesNr(void* h, int nr, char* name, int* ival, double* dval,
                                 char* sval) {
    if (nr < 1 || nr > setxCount(h)) return 0;
    const SetxOption& o = obj(h)->options[static_cast<size_t>(nr - 1)];
    // All three value fields are handed out whatever the type is; the type from setxGetInfoNr
    // tells which one counts.
    copyString(name, o.name);
    *ival = o.ival;
    *dval = o.dval;
    copyString(sval, o.sval);
    return 1;
}
STANDIN_API void CsetxSetIntStr(void* h, const char* name, int v) {
    // An unknown name changes no option but leaves an error message, the only sign of it since
    // there is no result.
    if (SetxOption* o = option(h, name)) {
        o->ival = v;
        o->defined = true;
    }
}
STANDIN_API void CsetxSetDblStr(void* h, const char* name, double v) {
    if (SetxOption* o = option(h, name)) {
        o->dval = v;
        o->defined = true;
    }
}
STANDIN_API int CsetxGetIntStr(void* h, const char* name) {
    const SetxOption* o = findOption(obj(h), name);
    // An unknown name reads as 0, just like an option that was never set.
    return o != nullptr ? o->ival : 0;
}
STANDIN_API double CsetxGetDblStr(void* h, const char* name) {
    const SetxOption* o = findOption(obj(h), name);
    return o != nullptr ? o->dval : 0.0;
}
STANDIN_API int CsetxGetDefinedStr(void* h, const char* name) {
    const SetxOption* o = findOption(obj(h), name);
    // The result is 0 both for an unknown name and for a defined option that has not been given a
    // value.
    return o != nullptr && o->defined;
}
STANDIN_API char* CsetxGetStrStr(void* h, const char* name, char* buf) {
    const SetxOption* o = findOption(obj(h), name);
    return copyString(buf, o != nullptr ? o->sval : "");
}

}  // extern "C"

// The stand-in NORV host: the state behind the fake interface libraries and
// the controls through which tests set it up and read what the plug-in did.
// Conventions: README.md beside this directory.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#define STANDIN_API __attribute__((visibility("default")))

namespace standin {

// One call on NORV's log and status channels: "log" (hvxLog), "stat"
// (hvxLogStat), "statnoc" (hvxLogStatNoC), "con"/"coff" (hvxStatCon/Coff),
// "audit" (hvxStatAudit).
struct Event {
    std::string channel;
    std::string text;
};

struct Environment {
    std::map<std::string, int> intOpts;          // hvxGetIntOpt
    std::map<std::string, double> dblOpts;       // hvxGetDblOpt
    std::map<std::string, std::string> strOpts;  // hvxGetStrOpt ("NameSysDir")
    // NORV's own settings that hvxSynchronizeOpt copies into the options.
    std::vector<std::pair<std::string, std::string>> sync;
    int threads = 1;
    int terminate = 0;
    double clock = 0.0;      // what the next hvxTimeDiffStart returns
    double clockStep = 0.0;  // added after every hvxTimeDiffStart
    std::vector<Event> events;
};

struct ModelObject {
    int type = 1;
    int n = 0;
    int modelStat = -1;  // -1: never set
    int solveStat = -1;
    std::map<int, double> headTail;
    int optFile = 0;
    std::string optFileName;
    int dictionary = 0;
    int dictToken = 0;  // its address is the dictionary handle
    Environment* env = nullptr;
};

struct SetxOption {
    std::string name;
    int type = 0;  // 1 integer, 2 double, 3 string (others are kept as given)
    int ref = 0;
    bool defined = false;
    int ival = 0;
    double dval = 0.0;
    std::string sval;
};

struct SetxMessage {
    std::string text;
    int kind;
};

// Message kinds of the stand-in's setx.
enum MessageKind : int { KIND_ERROR = 1, KIND_ECHO = 2, KIND_NOTE = 8, KIND_WARNING = 9 };

struct SetxObject {
    std::vector<SetxOption> options;
    std::vector<SetxMessage> messages;
    int echo = 0;
    int eolOnly = 0;
};

struct HostState {
    Environment env;
    ModelObject model;
    std::set<std::string> wrongVersion;  // interfaces ("mdx", ...) that report another version
    std::set<std::string> rejected;      // entries whose signature XCheck does not confirm
    std::string setxLoadPath;
    int definitionReads = 0;
    int setxObjects = 0;  // live objects per interface
    int audxObjects = 0;
    int headObjects = 0;  // objects of the mdx, hvx and namx creators
};

// The one host of the process; reset() restores the defaults.
STANDIN_API HostState& state();
STANDIN_API void reset();

// setx services shared with hvxSynchronizeOpt.
STANDIN_API SetxOption* findOption(SetxObject* obj, const char* name);
STANDIN_API bool setFromText(SetxOption* option, const std::string& text);

// The interface versions the stand-in implements.
STANDIN_API int interfaceVersion(const std::string& iface);
// XCheck of one interface: 1 when the entry's signature matches its table.
STANDIN_API int checkEntry(const std::string& iface, const char* name, int nargs,
                           const int* codes, char* msg);
// XAPIVersion of one interface.
STANDIN_API int checkVersion(const std::string& iface, int api, char* msg, int* compatible);
// Copies text into a 256-character NORV string buffer.
STANDIN_API char* copyString(char* buf, const std::string& text);

}  // namespace standin

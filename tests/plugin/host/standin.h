// The stand-in NORV host: the state behind the fake interface libraries and
// the controls through which tests set it up and read what the plug-in did.
// Conventions: README.md beside this directory.
#pragma once

#include <functional>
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

// One entry of a row or of the objective: kind 0 linear (its coefficient is
// the value), 1 quadratic (the value is its linear coefficient; the Q matrix
// holds the rest), 2 nonlinear (evaluated by the row's host functions).
struct Entry {
    int col;
    double value;
    int kind;
};

// One entry of a Q matrix (NORV's convention: the lower triangle of the
// matrix of second derivatives, so the part is 1/2 x'Qx).
struct QEntry {
    int row;
    int col;
    double value;
};

// The nonlinear part of a row or of the objective. Each function returns the
// number of evaluation errors at the point, or a negative value when NORV
// itself fails. The gradient is dense, indexed by variable.
struct NonlinearPart {
    std::function<int(const double* x, double* f)> value;
    std::function<int(const double* x, double* grad)> gradient;
};

struct Row {
    int type = 0;  // 0 =E=, 1 =G=, 2 =L=, 3 =N=, others refused
    double rhs = 0.0;
    int match = -1;  // complementarity partner, -1 none
    int order = 1;   // 1 linear, 2 quadratic, 3 nonlinear
    std::vector<Entry> entries;
    std::vector<QEntry> q;
    NonlinearPart nl;
    std::string name;
    double level = 0.0;
    double marginal = 0.0;
    int basis = -1;  // what mdxSetSolutionEquRec wrote
    int condition = -1;
};

struct Variable {
    double lo = 0.0;
    double up = 1.7976931348623157e308;
    double level = 0.0;
    double marginal = 0.0;
    int type = 0;  // 0 continuous, 1 binary, 2 integer, others refused
    std::string name;
    int basis = -1;
    int condition = -1;
};

// Hessian of the Lagrangian sigma*f + w*sum_i lambda_i c_i (lower or upper
// triangle as the structure lists it).
struct HessianPart {
    std::vector<int> rows, cols;
    std::function<int(const double* x, const double* lambda, double objWeight, double conWeight,
                      double* values)>
        value;
    std::function<int(const double* x, const double* lambda, const double* v, double objWeight,
                      double conWeight, double* hv)>
        product;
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

    // The model: variables (n, when filled, is their count), rows, objective.
    std::vector<Variable> vars;
    std::vector<Row> rows;
    Row objective;  // its type, rhs and match are not used
    double objConst = 0.0;
    int sense = 0;  // 0 minimise, 1 maximise
    int seqNr = 0;  // 0 for the first solve of a model
    HessianPart hessian;
    int offerHessVec = 1;  // what mdxHessLoad grants
    int offerHess = 1;
    std::vector<std::string> varTypeText;  // " sos1 " and so on, by type code

    // What the plug-in set: the set-up calls, and the solution.
    std::map<std::string, double> setup;
    int fixerCalls = 0;
    int fixerModelStat = -1;
    int setSolutionCalls = 0;
    int completeCalls = 0;
    // Calls that fail (nonzero result) by entry name.
    std::set<std::string> failing;
    // Evaluation calls that run at the same time, and the most seen.
    int inEvaluation = 0;
    int maxInEvaluation = 0;
    int evaluations = 0;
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
// Makes n variables of the model object, all continuous and >= 0 (with their
// count in model.n).
STANDIN_API void resizeVariables(int n);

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

// qxmReadyAPI: binds NORV's interfaces, reads the option definitions and
// options, creates the solver context with its callbacks and builds the model.
#include <cstdio>

#include "qxm_host.h"
#include "qxm_messages.h"
#include "qxmlink.h"

namespace qxm {
namespace {

constexpr char kDefinitionFile[] = "setxquarix.def";
constexpr char kSystemName[] = "QUARIX";
// The release text starts with the product name and a blank.
constexpr int kReleasePrefix = 7;
// NORV's model type of GENEQ-capable models, and the option that marks one.
constexpr int kModelTypeGeneq = 5;

// The steps up to the solver context; false when one failed (the pending error
// is stored), *stop when the export returns 1 without a pending error.
bool bindAndReadDefinitions(qxmLinkRecord* link, void* mdx, double* setupStart, bool* stop) {
    char msg[kTextBuffer];
    qxmErrorRecord* err = link->err;
    if (!norv::mdxGetReady(msg, sizeof msg)) {
        raiseError(err, ERR_INIT, "Can't initialize %s: %s", "MDX", msg);
        return false;
    }
    if (mdx == nullptr) {
        raiseError(err, ERR_MDX, "Failed calling MDX: %s", "no model object given");
        return false;
    }
    link->mdx = mdx;
    err->mdx = mdx;
    if (!norv::hvxGetReady(msg, sizeof msg)) {
        raiseError(err, ERR_INIT, "Can't initialize %s: %s", "HVX", msg);
        return false;
    }
    link->hvx = norv::mdxEnvironment(mdx);
    err->hvx = link->hvx;
    if (link->hvx == nullptr) {
        raiseError(err, ERR_MDX, "Failed calling MDX: %s", "get environment");
        return false;
    }
    *setupStart = norv::hvxTimeDiffStart(link->hvx);
    if (link->opt == nullptr) {
        if (!norv::setxGetReady(msg, sizeof msg) || !norv::setxCreate(&link->opt, msg, sizeof msg)) {
            raiseError(err, ERR_INIT, "Can't initialize %s: %s", "SETX", msg);
            return false;
        }
        if (optionInit(link->hvx, link->opt, kDefinitionFile) != 0) {
            // Without definitions the object is of no use: the next ready step
            // reads them again.
            norv::setxFree(&link->opt);
            *stop = true;
            return false;
        }
    }
    if (link->audx == nullptr && !norv::audxCreate(&link->audx, msg, sizeof msg)) {
        raiseError(err, ERR_INIT, "Can't initialize %s: %s", "AUDX", msg);
        return false;
    }
    return true;
}

void writeAuditLine(qxmLinkRecord* link) {
    char line[norv::kStringBufferSize] = "";
    norv::audxSetSystemName(link->audx, kSystemName);
    norv::audxGetAuditLine(link->audx, line);
    line[sizeof line - 1] = '\0';
    norv::hvxStatAudit(link->hvx, line);
    char framed[norv::kStringBufferSize + 2];
    std::snprintf(framed, sizeof framed, "\n%s\n", line);
    norv::hvxLog(link->hvx, framed);
}

bool createSolver(qxmLinkRecord* link) {
    qxmErrorRecord* err = link->err;
    if (QX_new(&link->qc) != 0 || link->qc == nullptr) {
        link->qc = nullptr;
        raiseError(err, ERR_INIT, "Can't initialize %s: %s", "Quarix", "QX_new failed");
        return false;
    }
    char release[kTextBuffer] = "";
    QX_get_release(kTextBuffer - 1, release);
    printInfo(link->hvx, "Dovenra Quarix Optimizer %s", release + kReleasePrefix);
    if (QX_set_puts_callback(link->qc, qxmCallbackLog, link) != 0) {
        raiseError(err, ERR_SOLVER, "set puts callback");
        return false;
    }
    if (QX_set_newpt_callback(link->qc, qxmCallbackNewPoint, link) != 0) {
        raiseError(err, ERR_SOLVER, "set newpoint callback");
        return false;
    }
    if (QX_set_mip_node_callback(link->qc, qxmCallbackMipNode, link) != 0) {
        raiseError(err, ERR_SOLVER, "set mip node callback");
        return false;
    }
    return true;
}

bool bindDictionary(qxmLinkRecord* link) {
    if (!norv::setxGetIntStr(link->opt, "names") || !norv::mdxDictionary(link->mdx) ||
        link->dict != nullptr) {
        return true;
    }
    char msg[kTextBuffer];
    if (!norv::namxGetReady(msg, sizeof msg)) {
        raiseError(link->err, ERR_INIT, "Can't initialize %s: %s", "DICT", msg);
        return false;
    }
    link->dict = norv::mdxDict(link->mdx);
    return true;
}

void readyStep(qxmLinkRecord* link, void* mdx, bool* stop) {
    double setupStart = 0.0;
    if (!bindAndReadDefinitions(link, mdx, &setupStart, stop)) return;
    writeAuditLine(link);
    if (norv::mdxModelType(mdx) == kModelTypeGeneq && norv::hvxGetIntOpt(link->hvx, "Integer1")) {
        raiseError(link->err, ERR_CAPABILITY, "GENEQ not supported with QUARIX.");
        return;
    }
    if (!createSolver(link)) return;
    if (qxmOptionRead(link) != 0 || qxmOptionApply(link) != 0) return;
    if (!bindDictionary(link)) return;
    if (qxmModelCreate(link) == 0) {
        link->setupTime = norv::hvxTimeDiffStart(link->hvx) - setupStart;
    }
}

}  // namespace
}  // namespace qxm

using namespace qxm;

extern "C" QXM_EXPORT int qxmReadyAPI(void* handle, void* modelObject) {
    if (handle == nullptr) return 1;
    auto* link = static_cast<qxmLinkRecord*>(handle);
    // A context left by an earlier ready step that failed after QX_new.
    qxmReleaseSolve(link);
    bool stop = false;
    readyStep(link, modelObject, &stop);
    if (stop) return 1;
    return qxmExportEnd(link);
}

/*
 * The six exports of the plug-in qxmlink, in the order NORV calls them:
 * qxmInitialize, qxmCreate, then per solve qxmReadyAPI and qxmCallSolver, then
 * qxmFree and qxmFinalize. The handle is the plug-in's instance; the model
 * object is NORV's. NORV's message buffer holds 256 characters. qxmCreate,
 * qxmReadyAPI and qxmCallSolver return 0 on success and 1 after an error.
 */
#ifndef QXMLINK_H
#define QXMLINK_H

#define QXM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

QXM_EXPORT void qxmInitialize(void);
QXM_EXPORT void qxmFinalize(void);
QXM_EXPORT int qxmCreate(void** handle, char* msg);
QXM_EXPORT void qxmFree(void** handle);
QXM_EXPORT int qxmReadyAPI(void* handle, void* modelObject);
QXM_EXPORT int qxmCallSolver(void* handle);

#ifdef __cplusplus
}
#endif

#endif

// Termination requests and SIGINT handling. The handlers only set flags and reset SIGINT to the
// default action; the "Interrupt request received" line (and forwarding to a remote server) is
// done outside the handler by interruptreport, which the limit check calls.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// The model (optimization) or environment (start) the installed handler acts on, or NULL.
void *globalpointer();

void sigintinstall(ZLVmodel *model);
void sigintrestore(ZLVmodel *model);
void sigintstartinstall(ZLVenv *env);
void sigintstartrestore(ZLVenv *env);

void siginthandler(int signal);
void sigintstarthandler(int signal);

// Prints "\nInterrupt request received\n" once per received SIGINT and forwards the request
// for a model served remotely. Returns 1 when a pending interrupt was reported, else 0.
// Safe to call from any thread.
int interruptreport();

}  // namespace zelvon

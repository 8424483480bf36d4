// Tuning of models held by a remote server: the tuning call itself runs on the server as a long
// call (its log lines reach the client through the serving loop), and the results, their logs,
// the run metrics of a worker's model and the tuning ranges travel as plain calls.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Tunes the n remote models on their server with the tuning parameters of env; first is the
// model whose job record the call holds (the signal model of the tuning call). The first model's
// environment borrows env's callback registration while the call is served.
int rmttunemodels(ZLVenv *env, ZLVmodel *first, int n, ZLVmodel **models);

// Fetches the results of a remote model into model->tune, when it has none yet. Every count and
// type of the reply is checked; a reply of another shape gives 10022 and leaves no results.
int rmttuneresults(ZLVmodel *model);

// Log i of the results of a remote model (fetched first when missing): 10006 for i out of range;
// a log already fetched is handed out again; *logP is NULL for an empty log.
int rmttunelog(ZLVmodel *model, int i, char **logP);

// The run metrics of the last run of a remote model (a tuning run on a worker): exactly count
// doubles copied over m, or 10022 with m untouched.
int rmttunemetrics(ZLVmodel *model, double *m, int count);

// Sends the tuning range of one parameter to the server of a connected environment.
int rmttunerange(ZLVenv *env, const char *name, int count, const double *values,
                 const double *valueweights, double minimum, double maximum, double weight);

}  // namespace zelvon

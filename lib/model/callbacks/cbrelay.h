// The callback relay of multi-objective optimization: installed on the working copy's
// environment (and inherited by the pass environments), it makes the passes look like one
// optimization to the user's callback. Queries and actions the user makes on the user's record
// are carried into the pass being solved.
#pragma once

#include "model/callbacks/callback.h"

namespace zelvon {

struct mobjwork;

// The callback installed on pass environments; usrdata is the relay record. Returns the user's
// result.
int cbrelay(ZLVmodel *model, void *cbdata, int where, void *usrdata);

// The relay record of a user or working-copy record, NULL outside a multi-objective run.
mobjwork *cbrelayof(const cbdata *cb);

// Queries and actions on the user's record during a multi-objective run.
int cbrelayget(cbdata *cb, int what, void *result);
int cbrelaysolution(cbdata *cb, const double *solution, double *objP);
int cbrelaycut(cbdata *cb, int type, int len, const int *ind, const double *val, char sense,
               double rhs);
int cbrelaysetint(cbdata *cb, const char *name, int value);
int cbrelaysetdbl(cbdata *cb, const char *name, double value);
int cbrelaysetstr(cbdata *cb, const char *name, const char *value);
int cbrelayproceed(cbdata *cb);

// 1 when the user asked to stop the pass in progress.
int cbrelaystopreq(const mobjwork *relay);
// Records the model a concurrent job solves the pass with.
void cbrelaysetmodel(ZLVenv *env, ZLVmodel *model);

// The multi-objective stop request of a model (-1 none) and its setting.
int mobjstopreq(const ZLVmodel *model);
void mobjsetstopreq(ZLVmodel *model, int objnum);

}  // namespace zelvon

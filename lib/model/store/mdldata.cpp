// The model data record: creation and release with every store it owns.
#include "model/store/mdldata.h"

#include "features/multiobj/multiobj.h"
#include "lp/pwl/pwlobj.h"
#include "model/store/deactview.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/arena.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"

namespace zelvon {

namespace {

// Takes the pointer by reference so that the field in the record itself becomes null, leaving no
// stale address behind while the rest of the record is released.
template <typename T>
void freeclear(ZLVenv *env, T *&p) {
  envfree(env, p);
  p = nullptr;
}

}  // namespace

// The record comes zero-filled, so its pointers start null and its counts 0; only fields with
// another starting value are set below. On failure *dataP is null, which mdlfreedata accepts.
int mdldatanew(ZLVenv *env, mdldata **dataP) {
  *dataP = static_cast<mdldata *>(envcalloc(env, 1, sizeof(mdldata)));
  if (*dataP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdldata *d = *dataP;
  // The zero fill would leave a sense of 0, which is neither minimise (1) nor maximise (-1), and a
  // scale factor of 0.
  d->objscale = 1.0;
  d->objsense = 1;
  d->indexword = -1;
  d->indexword2 = -1;
  d->epicol = -1;
  d->objbndscache = 2;
  return 0;
}

// Releases the record and what it owns, and clears the caller's pointer before the first release.
// A second call through the same pointer therefore returns at once.
void mdlfreedata(ZLVenv *env, mdldata **dataP) {
  if (dataP == nullptr || *dataP == nullptr) return;
  mdldata *d = *dataP;
  *dataP = nullptr;
  freeclear(env, d->obj);
  freeclear(env, d->objextra);
  freeclear(env, d->vbeg);
  freeclear(env, d->vlen);
  freeclear(env, d->vind);
  freeclear(env, d->vval);
  freeclear(env, d->lb);
  freeclear(env, d->ub);
  freeclear(env, d->rhs);
  freeclear(env, d->sense);
  freeclear(env, d->vtype);
  freeclear(env, d->bndflags);
  // The row scale shares the allocation of the column scale.
  freeclear(env, d->colscale);
  // Only cleared, never passed to envfree: its memory went with colscale just above, and releasing
  // it again would corrupt the heap.
  d->rowscale = nullptr;
  freeclear(env, d->scalework);
  freeclear(env, d->conebeg);
  freeclear(env, d->coneind);
  freeclear(env, d->modelname);
  // The name and tag strings live in the arenas below; only the pointer arrays are freed here.
  freeclear(env, d->varname);
  freeclear(env, d->constrname);
  freeclear(env, d->qcname);
  freeclear(env, d->vtag);
  freeclear(env, d->ctag);
  freeclear(env, d->qctag);
  // This helper, like the later ones that are given d, works on the whole record, so the record
  // itself must still be allocated here.
  rowmatrixfree(env, d);
  freeclear(env, d->qrow);
  freeclear(env, d->qcol);
  freeclear(env, d->qval);
  freeclear(env, d->qclbeg);
  freeclear(env, d->qclind);
  freeclear(env, d->qclval);
  freeclear(env, d->qcqbeg);
  freeclear(env, d->qcqrow);
  freeclear(env, d->qcqcol);
  freeclear(env, d->qcqval);
  freeclear(env, d->qcsense);
  freeclear(env, d->qcrhs);
  freeclear(env, d->bilinbeg);
  freeclear(env, d->bilinind);
  freeclear(env, d->bilinval);
  freeclear(env, d->bilinleft);
  freeclear(env, d->bilinright);
  freeclear(env, d->bilincoef);
  freeclear(env, d->bilinsense);
  freeclear(env, d->bilinrhs);
  freeclear(env, d->bilinname);
  freeclear(env, d->colbeg2);
  freeclear(env, d->barextra);
  freeclear(env, d->nlbarextra);
  freeclear(env, d->sostype);
  freeclear(env, d->sosbeg);
  freeclear(env, d->sosind);
  freeclear(env, d->sosweight);
  freeclear(env, d->sosextra1);
  freeclear(env, d->sosextra2);
  gcstorefree(env, d);
  nlrowmodelfree(env, d);
  mobjfreedata(env, d);
  scenstorefree(env, d);
  pwlfreedata(env, d);
  nlstorefree(env, &d->nl);
  // The pointer arrays into the name and tag strings are already gone, so no entry of theirs is
  // left pointing into a released arena.
  arenafree(env, &d->namestore);
  arenafree(env, &d->loadnames);
  arenafree(env, &d->tagstore);
  arenafree(env, &d->pendingstore);
  nametabfree(env, &d->varindex);
  nametabfree(env, &d->constrindex);
  nametabfree(env, &d->qcindex);
  mdldeactfree(env, d);
  // Must come last: the arenas and name tables are members inside this block and were passed by
  // address. Plain envfree is enough, as d is a local copy and the caller's pointer is already
  // null.
  envfree(env, d);
}

}  // namespace zelvon

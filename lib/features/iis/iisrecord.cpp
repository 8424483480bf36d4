// The IIS record and its force copies.
#include "features/iis/iisrecord.h"

#include <cstring>

#include "model/model.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

// Lower and upper bound of a variable share one position, as bits 1 and 2 of its entry, so
// variables count once here. With 3 variables, 2 rows and 1 SOS the space has 6 positions: 0-2
// variables, 3-4 rows, 5 the SOS. The first cast makes the whole sum 64-bit.
int64_t iiselementcount(const ZLVmodel *model) {
  const mdldata *d = model->data;
  return static_cast<int64_t>(d->numvars) + d->numconstrs + d->numsos + d->numqconstrs +
         d->numgenconstrs + d->numnlconstrs;
}

// Slots 0 and 1 both run over the variables, slots 2 to 6 over the constraint kinds in element
// order. k is not checked and must lie in 0..6; the returned pointer may be null, which callers
// read as -1 throughout.
const int32_t *iisforcearray(const ZLVmodel *model, int k, int32_t *length) {
  const mdldata *d = model->data;
  const int32_t *arrays[7] = {model->iislbforce,     model->iisubforce,
                              model->iisconstrforce, model->iissosforce,
                              model->iisqconstrforce, model->iisgenconstrforce,
                              model->iisnlconstrforce};
  const int32_t lengths[7] = {d->numvars,     d->numvars,       d->numconstrs, d->numsos,
                              d->numqconstrs, d->numgenconstrs, d->numnlconstrs};
  *length = lengths[k];
  return arrays[k];
}

void iisforcedcandidates(const ZLVmodel *model, const double *lb, const double *ub, double feastol,
                         int32_t *candidates, int32_t *confirmed, bool *forcedout, bool *forcedin) {
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  *forcedout = *forcedin = false;
  // Bound slots address an element by the variable index itself; base serves the constraint slots
  // and moves on after slot 2 and later.
  int64_t base = n;
  for (int k = 0; k < 7; ++k) {
    int32_t len = 0;
    const int32_t *force = iisforcearray(model, k, &len);
    for (int32_t i = 0; i < len; ++i) {
      const int32_t f = force != nullptr ? force[i] : -1;
      if (k < 2) {
        const int32_t bit = k == 0 ? 1 : 2;
        const bool binary = d.vtype != nullptr && d.vtype[i] == 'B';
        // A binary with lower bound 0 is no candidate, while a continuous column with lower bound
        // 0 is. A bound that fails this test is skipped before its force is read, so it does not
        // set forcedout or forcedin.
        const bool candidate = k == 0 ? lb[i] > feastol || (!binary && lb[i] > -1e30)
                                      : ub[i] < 1 - feastol || (!binary && ub[i] < 1e30);
        if (!candidate) continue;
        if (f == 0) {
          *forcedout = true;
          continue;
        }
        candidates[i] |= bit;
        if (f == 1) {
          confirmed[i] |= bit;
          *forcedin = true;
        }
      } else {
        const int64_t e = base + i;
        if (f == 0) {
          *forcedout = true;
          continue;
        }
        candidates[e] = 1;
        if (f == 1) {
          confirmed[e] = 1;
          *forcedin = true;
        }
      }
    }
    if (k >= 2) base += len;
  }
}

void iisfreerecord(ZLVmodel *model) { mdlfreeiisinfo(model); }

int iisnewrecord(ZLVmodel *model, iisresult **recP) {
  *recP = nullptr;
  ZLVenv *env = model->env;
  iisfreerecord(model);
  auto *rec = static_cast<iisresult *>(envcalloc(env, 1, sizeof(iisresult)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The record is attached before its arrays are allocated, so that on a later failure
  // iisfreerecord can release the partial record through the model.
  model->iis = rec;
  const int64_t total = iiselementcount(model);
  rec->flags = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(total > 0 ? total : 1),
                                                sizeof(int32_t)));
  if (rec->flags == nullptr) {
    iisfreerecord(model);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int k = 0; k < 7; ++k) {
    int32_t len = 0;
    const int32_t *a = iisforcearray(model, k, &len);
    // The slot stays null from the zeroed allocation, and iisreusable reads null as -1 for each
    // entry.
    if (a == nullptr || len <= 0) continue;
    rec->forces[k] = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * len));
    if (rec->forces[k] == nullptr) {
      iisfreerecord(model);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(rec->forces[k], a, sizeof(int32_t) * len);
  }
  *recP = rec;
  return 0;
}

// Forces are compared by value: a null array equals one filled with -1, so setting a force and
// resetting it to -1 keeps the record usable.
bool iisreusable(const ZLVmodel *model) {
  const iisresult *rec = model->iis;
  if (rec == nullptr || rec->flags == nullptr || rec->minimal == 0) return false;
  for (int k = 0; k < 7; ++k) {
    int32_t len = 0;
    const int32_t *now = iisforcearray(model, k, &len);
    const int32_t *then = rec->forces[k];
    for (int32_t i = 0; i < len; ++i) {
      const int32_t a = now != nullptr ? now[i] : -1;
      const int32_t b = then != nullptr ? then[i] : -1;
      if (a != b) return false;
    }
  }
  return true;
}

}  // namespace zelvon

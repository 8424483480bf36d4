// Adding and deleting SOS, general, quadratic and bilinear constraints and cones, and deleting
// the quadratic objective.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "model/store/cleanpairs.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchecks.h"
#include "nonlinear/genconstr/gcadd.h"
#include "nonlinear/genconstr/gcpend.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Queues additions and deletions of SOS, general, quadratic and bilinear constraints and cones,
// and the deletion of the quadratic objective, as pending changes of a model. The exported
// functions check the handle, the busy state and the counts, then hand over to an internal step
// that checks the arrays and appends to a growable block in model->pending. Those blocks store
// rows one behind the other with a start array one entry longer than the row count, so the last
// start is also the fill level. Capacities are raised after the arrays have grown, and counts
// after the data is written. Most failures end in buildfailed or deleteend, which discard the
// queue; general constraint additions end in gcaddend, which keeps it.
constexpr double INT32_LIMIT = 2147483647.0;
// Ceiling for the capacities of the quadratic constraint block. It lies below the int32 maximum of
// 2147483647, so a capacity clamped to it still fits the int32_t fields.
constexpr int32_t CAP_LIMIT = 2000000000;
// Any larger norm value, infinity included, is lowered to this number, so that the infinity norm
// can be recognised with an exact comparison.
constexpr double NORM_INF = 1e100;
// Integral options may differ from an integer by this much.
constexpr double OPTION_INTTOL = 1e-10;
// Longest option token that sscanf may store; every buffer that receives a token or its key has
// one byte more for the terminator.
constexpr int OPTION_TOKENLEN = 50;

// The handle check comes first, so the busy check runs just for a model that passed it. Returns
// the first non-zero code.
int checkbuild(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return mdlcheckbusy(model);
}

// The failure path: scratch marks, summary message, queue. A busy model's queue belongs to the
// running optimization and is left alone.
void buildfailed(ZLVmodel *model, int rc, const char *summary) {
  // Without a valid handle neither the error message nor model->env and model->pending may be
  // touched, so nothing more happens here.
  if (modelcheck(model, 0) != 0) return;
  setmodelerror(model, rc, 0, "%s", summary);
  if (rc == ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) return;
  // The mark array belongs to the pending record, so it is released while that record is still in
  // place, before the queue is discarded.
  mdlpendfreevarmark(model->env, model->pending);
  mdldiscardqueue(model, rc);
}

// Ends an add function: the failure path, then the result code for the model in every case.
int addend(ZLVmodel *model, int rc, const char *summary) {
  if (rc != 0) buildfailed(model, rc, summary);
  modelerrdefault(model, rc);
  return rc;
}

// The failure path of the deletions: message, then the queue unless the handle is bad.
int deleteend(ZLVmodel *model, int rc, const char *summary) {
  if (rc == 0) return 0;
  // A bad handle still reports its code to the caller, but no message can be stored in the model.
  if (modelcheck(model, 0) != 0) return rc;
  setmodelerror(model, rc, 0, "%s", summary);
  if (rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) mdldiscardqueue(model, rc);
  return rc;
}

// Typed front end of pendgrowarray: the element size comes from the pointer type, so callers give
// old and new lengths in elements, not bytes. Callers take any non-zero result as out of memory.
template <typename T>
int growto(ZLVenv *env, T **arrayP, size_t oldn, size_t newn) {
  return pendgrowarray(env, reinterpret_cast<void **>(arrayP), oldn, newn, sizeof(T), false);
}

// Start arrays grown from cap + 1 to newcap + 1 entries; a fresh one starts at 0.
int growstarts(ZLVenv *env, int32_t **begP, int32_t cap, int32_t newcap) {
  // Must be read before growto, which replaces the null pointer; afterwards a new array could not
  // be told from an extended one.
  const bool fresh = *begP == nullptr;
  if (growto(env, begP, static_cast<size_t>(cap) + 1, static_cast<size_t>(newcap) + 1) != 0) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The append code relies on beg[count] being the current fill level, also for the very first
  // row. A new array therefore needs its first entry set; an extended one already carries its
  // starts.
  if (fresh) (*begP)[0] = 0;
  return 0;
}

// The SOS types (1 or 2) and the weights (no NaN: they order the members) of an addition. Arrays
// that are missing are left to the queueing step, which refuses them. 0 or 10003.
int sosvalues(ZLVmodel *model, int numsos, int nummembers, const int32_t *types,
              const double *weight) {
  if (types != nullptr) {
    for (int k = 0; k < numsos; ++k) {
      // Positions in the messages refer to the caller's arrays of this one call, not to
      // constraints already in the model or the queue.
      if (types[k] == 1 || types[k] == 2) continue;
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                    "Invalid type %d of SOS constraint %d (1 or 2)", types[k], k);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  if (weight != nullptr && nummembers > 0) {
    for (int k = 0; k < nummembers; ++k) {
      if (!std::isnan(weight[k])) continue;
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "SOS weight %d is NaN", k);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  return 0;
}

// Checks the arrays of an SOS addition in full, then appends them in one go, so a refused addition
// has put none of its constraints in the block. With nummembers 0 the three member arrays may be
// null, which gives empty constraints; types is required regardless.
int queuesos(ZLVmodel *model, int numsos, int nummembers, const int32_t *types, const int32_t *beg,
             const int32_t *ind, const double *weight) {
  ZLVenv *env = model->env;
  if (types == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (nummembers >= 1 && (beg == nullptr || ind == nullptr || weight == nullptr)) {
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  if (nummembers < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc;
  // The duplicate search below uses the starts as positions in ind, so they have to be checked
  // first.
  if ((rc = mdlchkstarts(env, numsos, beg, nummembers)) != 0) return rc;
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  // The mark array holds one entry per variable and is all zero between uses. The pointer is
  // fetched after this call because the call may be what sets it up.
  if ((rc = mdlpendusevarmark(env, pend)) != 0) return rc;
  int32_t *marks = pend->varmark;
  if (beg != nullptr) {
    // Each constraint is searched for duplicates separately, so one variable may belong to several
    // SOS but not twice to the same one. The end of the last constraint is nummembers, as beg has
    // no closing entry.
    for (int k = numsos - 1; k >= 0; --k) {
      const int32_t start = beg[k];
      const int32_t end = k + 1 < numsos ? beg[k + 1] : nummembers;
      int32_t j = start;
      for (; j < end; ++j) {
        const int32_t v = ind[j];
        if (v < 0 || v >= pend->numvars) {
          rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
          break;
        }
        if (marks[v] != 0) {
          rc = ZLV_ERROR_DUPLICATES;
          break;
        }
        marks[v] = 1;
      }
      // Clears just the members marked so far, on success and on failure alike, before rc is
      // looked at. With members 3, 5, 3 the scan stops at j = 2 and this loop resets 3 and 5. An
      // index out of range sits at j itself and is therefore not used to address marks.
      for (int32_t t = start; t < j; ++t) marks[ind[t]] = 0;
      if (rc != 0) return rc;
    }
  }
  if (pend->sos == nullptr) {
    pend->sos = mdlpendsosnew(env, numsos, nummembers);
    if (pend->sos == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return mdlpendaddsos(env, pend->sos, numsos, nummembers, types, beg, ind, weight);
}

// Checks one quadratic constraint, appends it through mdlpendaddqc and attaches its name. Either
// part may be empty: arrays are required just for a count of at least 1. Index checks for both
// parts finish before the block is created or changed.
int queueqconstr(ZLVmodel *model, int numlnz, const int32_t *lind, const double *lval, int numqnz,
                 const int32_t *qrow, const int32_t *qcol, const double *qval, char sense,
                 double rhs, const char *name) {
  ZLVenv *env = model->env;
  if (numlnz >= 1 && (lind == nullptr || lval == nullptr)) return ZLV_ERROR_NULL_ARGUMENT;
  if (numqnz >= 1 && (qrow == nullptr || qcol == nullptr || qval == nullptr)) {
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  if (numlnz < 0 || numqnz < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc;
  if ((rc = mdlchknaninf(env, numlnz, lval)) != 0) return rc;
  if ((rc = mdlchknaninf(env, numqnz, qval)) != 0) return rc;
  if ((rc = mdlchknanval(env, rhs)) != 0) return rc;
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  // Valid indices run from 0 to limit - 1, taken from the pending record rather than from the
  // model data.
  const int32_t limit = pend->numvars;
  auto outofrange = [&](int32_t v) {
    setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 1,
                  "Variable index '%d' out of range in cone", v);
    return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  };
  for (int k = 0; k < numlnz; ++k) {
    if (lind[k] < 0 || lind[k] >= limit) return outofrange(lind[k]);
  }
  for (int k = 0; k < numqnz; ++k) {
    if (qrow[k] < 0 || qrow[k] >= limit) return outofrange(qrow[k]);
    if (qcol[k] < 0 || qcol[k] >= limit) return outofrange(qcol[k]);
  }
  if (pend->qcs == nullptr) {
    pend->qcs = mdlpendqcnew(env, 0, 0, 0);
    if (pend->qcs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendqc *qc = pend->qcs;
  // The slot is remembered before the append, because mdlpendaddqc raises count and the name has
  // to go to the constraint just added.
  const int32_t pos = qc->count;
  rc = mdlpendaddqc(env, model, qc, numlnz, lind, lval, rhs, numqnz, qrow, qcol, qval, sense);
  if (rc != 0) return rc;
  // An unnamed constraint keeps the null that mdlpendaddqc stored in its slot. If copying the name
  // fails, the constraint is already counted in the block; the error then makes addend discard the
  // queue, and the constraint with it.
  if (mdlkeepsnames(model) && env->par[P_IgnoreNames].i == 0 && name != nullptr &&
      name[0] != '\0') {
    const char *names[1] = {name};
    rc = mdlcopynames(model, 1, names, "QC", 0, qc->name + pos);
  }
  return rc;
}

// Checks the members of one cone and appends them in the given order, keeping the order because
// ind is copied as it stands.
int queuecone(ZLVmodel *model, int nummembers, const int32_t *ind) {
  ZLVenv *env = model->env;
  int rc;
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  if ((rc = mdlpendusevarmark(env, pend)) != 0) return rc;
  int32_t *marks = pend->varmark;
  bool outofrange = false;
  // A duplicate ends the scan, while an index out of range is just noted, so a duplicate wins when
  // both occur. With 5 variables, members 0, 99, 0 give the duplicates error, and 0, 99, 1 the
  // index error.
  for (int k = 0; k < nummembers && rc == 0; ++k) {
    const int32_t v = ind[k];
    if (v < 0 || v >= pend->numvars) {
      outofrange = true;
    } else if (marks[v] != 0) {
      rc = ZLV_ERROR_DUPLICATES;
    } else {
      marks[v] = 1;
    }
  }
  // The scan may have stopped early, so this resets the mark of every valid member, reached or
  // not. The marks are zero between uses, so clearing an unreached one changes nothing.
  for (int k = 0; k < nummembers; ++k) {
    if (ind[k] >= 0 && ind[k] < pend->numvars) marks[ind[k]] = 0;
  }
  if (rc != 0) return rc;
  if (outofrange) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  if (pend->cones == nullptr) {
    pend->cones = mdlpendconesnew(env, 1, nummembers);
    if (pend->cones == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendcones *cones = pend->cones;
  if (cones->count >= cones->cap) {
    // Grows by a tenth plus 10: an empty block goes to 10 cones, one with 10 cones to 21.
    const int32_t cap = static_cast<int32_t>(cones->count * 1.1 + 10);
    if (growstarts(env, &cones->beg, cones->cap, cap) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    // The extra array is optional; when present it must keep the same length as the cone capacity.
    if (cones->extra != nullptr &&
        growto(env, &cones->extra, static_cast<size_t>(cones->cap), static_cast<size_t>(cap))) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    cones->cap = cap;
  }
  if (cones->nnzcap < cones->nnz + nummembers) {
    const int32_t cap = static_cast<int32_t>((cones->nnz + nummembers) * 1.1 + 10);
    if (growto(env, &cones->ind, static_cast<size_t>(cones->nnzcap), static_cast<size_t>(cap))) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    cones->nnzcap = cap;
  }
  std::memcpy(cones->ind + cones->nnz, ind, static_cast<size_t>(nummembers) * sizeof(int32_t));
  cones->beg[cones->count] = cones->nnz;
  cones->nnz += nummembers;
  cones->count += 1;
  // The closing start is also the start of the next cone. Cone k owns positions beg[k] to beg[k +
  // 1] - 1 of ind.
  cones->beg[cones->count] = cones->nnz;
  return 0;
}

// Flags quadratic constraints held in the model data for deletion. Indices are measured against
// numqconstrs of that data, so constraints still waiting in the queue cannot be addressed here.
int queueqcdeletions(ZLVmodel *model, int numdel, const int32_t *ind) {
  ZLVenv *env = model->env;
  int rc;
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  if (pend->qcs == nullptr) {
    pend->qcs = mdlpendqcnew(env, 0, 0, 0);
    if (pend->qcs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendqc *qc = pend->qcs;
  const int32_t count = model->data->numqconstrs;
  // One zeroed change word per constraint of the model, created at first use. With no constraints
  // it stays null, and any index is then refused before the array is touched.
  if (qc->chg == nullptr && count > 0) {
    qc->chg = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(count), sizeof(int32_t)));
    if (qc->chg == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    qc->nexist = count;
  }
  if (numdel < 1) return 0;
  for (int i = 0; i < numdel; ++i) {
    if (ind[i] < 0 || ind[i] >= count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    // The bit is added to the word, so other changes recorded for the constraint survive and
    // naming an index twice has no further effect. Flags set before a bad index stay set; the
    // exported caller discards the queue in that case.
    qc->chg[ind[i]] |= QCHG_DELETE;
  }
  return 0;
}

// A general constraint template of a function kind.
gcentry funcrecord(int xvar, int yvar, int plen, double a, const double *p) {
  // Value initialisation leaves each member not set here at zero or null. The const casts are
  // needed because the record has non-const pointers.
  gcentry rec{};
  rec.xvar = xvar;
  rec.yvar = yvar;
  rec.plen = plen;
  rec.p = const_cast<double *>(p);
  rec.a = a;
  return rec;
}

// The failure path of a general-constraint add: the summary message, without discarding the
// queue (the changes queued before a refused constraint are the caller's work and stay).
int gcaddend(ZLVmodel *model, int rc) {
  if (rc != 0 && modelcheck(model, 0) == 0) {
    setmodelerror(model, rc, 0, "%s", "Problem adding general constraint");
  }
  modelerrdefault(model, rc);
  return rc;
}

// Parses one "KEY=value" token into the option array; false when invalid.
bool parseoption(const char *token, double *options) {
  // The position of a key is the index of its option, so this order has to match
  // GC_FUNCOPTDEFAULTS and the array built in mdladdgcfunc.
  static constexpr const char *KEYS[GC_NUMFUNCOPTS] = {
      "FUNCPIECES", "FUNCPIECELENGTH", "FUNCPIECEERROR", "FUNCPIECERATIO", "FUNCNONLINEAR"};
  const char *eq = std::strchr(token, '=');
  // An empty key selects the first key, FUNCPIECES.
  if (eq == nullptr) return false;
  char key[OPTION_TOKENLEN + 1];
  // The tokens passed in by mdlfuncopts have at most OPTION_TOKENLEN characters, so key and
  // terminator fit the buffer.
  const size_t keylen = static_cast<size_t>(eq - token);
  for (size_t i = 0; i < keylen; ++i) {
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(token[i])));
  }
  key[keylen] = '\0';
  int which = -1;
  // Keys match by prefix in any letter case, and the first hit wins. "funcpiece" fits four keys
  // and selects FUNCPIECES, "funcpiecer" selects FUNCPIECERATIO. A key longer than the full name
  // does not match, since the comparison then meets the end of the name.
  for (int k = 0; k < GC_NUMFUNCOPTS && which < 0; ++k) {
    if (std::strncmp(KEYS[k], key, keylen) == 0) which = k;
  }
  if (which < 0) return false;
  double value;
  if (std::sscanf(eq + 1, "%lf", &value) != 1) return false;
  // FUNCPIECES and FUNCNONLINEAR are integers. 5.00000000001 is within the tolerance and stored as
  // 5, while 5.5 is refused. The range test keeps the value convertible to a 32-bit integer; it
  // also refuses infinity.
  if (which == 0 || which == 4) {
    const double whole = std::trunc(value);
    if (std::fabs(value - whole) > OPTION_INTTOL) return false;
    if (whole < static_cast<double>(INT32_MIN) || whole > static_cast<double>(INT32_MAX)) {
      return false;
    }
    value = whole;
  }
  options[which] = value;
  return true;
}

}  // namespace

// ---- SOS ----

int mdlpendaddsos(ZLVenv *env, mdlpendsos *blk, int numsos, int nummembers, const int32_t *types,
                  const int32_t *beg, const int32_t *ind, const double *weight) {
  // The sizes are computed in double, so the sums cannot wrap. Both limits are tested even when no
  // growth is needed; once they pass, the int32 sums below fit as well, being at most two thirds
  // of the tested value. An empty block that receives 10 constraints gets room for (0 + 10 + 50) *
  // 1.5 = 90.
  const double soscap = (static_cast<double>(blk->count) + numsos + 50) * 1.5;
  const double nnzcap = (static_cast<double>(blk->nnz) + nummembers + 1000) * 1.5;
  if (soscap > INT32_LIMIT || nnzcap > INT32_LIMIT) return ZLV_ERROR_OUT_OF_MEMORY;
  if (blk->cap < blk->count + numsos) {
    const int32_t cap = static_cast<int32_t>(soscap);
    // The type array has one entry per constraint, the start array one more; growstarts adds that
    // entry itself.
    if (growto(env, &blk->type, static_cast<size_t>(blk->cap), static_cast<size_t>(cap)) != 0 ||
        growstarts(env, &blk->beg, blk->cap, cap) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    blk->cap = cap;
  }
  if (blk->nnzcap < blk->nnz + nummembers) {
    const int32_t cap = static_cast<int32_t>(nnzcap);
    if (growto(env, &blk->ind, static_cast<size_t>(blk->nnzcap), static_cast<size_t>(cap)) != 0 ||
        growto(env, &blk->weight, static_cast<size_t>(blk->nnzcap), static_cast<size_t>(cap))) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    blk->nnzcap = cap;
  }
  const int32_t at = blk->count;
  const int32_t base = blk->nnz;
  for (int k = 0; k < numsos; ++k) {
    blk->type[at + k] = types[k];
    // The caller's starts count from 0 and are shifted to the fill level of the block. With 7
    // members stored, starts 0 and 3 and 5 new members become 7 and 10, closed by 12 below.
    // Without starts all constraints of the call begin at the same place, which fits a call with
    // no members.
    blk->beg[at + k] = (beg != nullptr ? beg[k] : 0) + base;
  }
  blk->beg[at + numsos] = nummembers + base;
  for (int j = 0; j < nummembers; ++j) {
    blk->ind[base + j] = ind[j];
    // Missing weights are replaced by the position in the call's member list. That rises within
    // each constraint, so the members keep the given order.
    blk->weight[base + j] = weight != nullptr ? weight[j] : static_cast<double>(j);
  }
  blk->count += numsos;
  blk->nnz += nummembers;
  return 0;
}

// Sets flags in the pending record and leaves the model data as it is. Indices refer to the SOS of
// the model data, and repeating one is harmless. Flags set before a bad index stay set, so a
// caller that gets an error has to discard the queue, as deleteend does.
int mdlpenddelsos(ZLVmodel *model, int numdel, const int32_t *ind) {
  ZLVenv *env = model->env;
  int rc;
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  if (pend->sos == nullptr) {
    pend->sos = mdlpendsosnew(env, 0, 0);
    if (pend->sos == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendsos *sos = pend->sos;
  const int32_t count = model->data->numsos;
  // With no SOS in the model the array stays null. That is not a problem below: the loop for -1
  // runs zero times and any given index is out of range.
  if (sos->del == nullptr && count > 0) {
    sos->del = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(count), sizeof(int32_t)));
    if (sos->del == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (numdel == -1) {
    for (int32_t i = 0; i < count; ++i) sos->del[i] = 1;
    return 0;
  }
  for (int i = 0; i < numdel; ++i) {
    if (ind[i] < 0 || ind[i] >= count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    sos->del[ind[i]] = 1;
  }
  return 0;
}

// Pointers, count and capacities are reset together, so the zero capacities agree with the null
// arrays.
void mdlfreesos(ZLVenv *env, mdldata *data) {
  envfree(env, data->sostype);
  envfree(env, data->sosbeg);
  envfree(env, data->sosind);
  envfree(env, data->sosweight);
  envfree(env, data->sosextra1);
  envfree(env, data->sosextra2);
  data->sostype = data->sosbeg = data->sosind = nullptr;
  data->sosweight = nullptr;
  data->sosextra1 = nullptr;
  data->sosextra2 = nullptr;
  data->numsos = 0;
  data->soscap = 0;
  data->sosnnzcap = 0;
}

// ---- General constraints ----

int mdlgcaddcore(ZLVmodel *model, const char *name, int kind, const gcentry &args,
                 const double *funcopts) {
  int rc = checkbuild(model);
  // The arguments reach the queue just when handle and busy state are fine; either way gcaddend
  // records the result, and on an error changes queued earlier stay.
  if (rc == 0) rc = gcaddqueue(model, name, kind, args, funcopts);
  return gcaddend(model, rc);
}

// Packs an expression given as three arrays into a record of kind GC_NL. Fields of the other kinds
// stay zero, and no function options are passed.
int mdladdgcnl(ZLVmodel *model, const char *name, int resvar, int nnodes, const int32_t *opcode,
               const double *data, const int32_t *parent) {
  gcentry rec{};
  rec.resvar = resvar;
  rec.nnodes = nnodes;
  rec.opcode = const_cast<int32_t *>(opcode);
  rec.data = const_cast<double *>(data);
  rec.parent = const_cast<int32_t *>(parent);
  return mdlgcaddcore(model, name, GC_NL, rec, nullptr);
}

// The values go into the array in the order of GC_FUNCOPTDEFAULTS; parseoption uses the same
// positions. The two integer options are widened to double, which is exact for 32-bit values.
int mdladdgcfunc(ZLVmodel *model, const char *name, int xvar, int yvar, int kind, int plen,
                 double a, const double *p, int funcpieces, double funcpiecelength,
                 double funcpieceerror, double funcpieceratio, int funcnonlinear) {
  const double options[GC_NUMFUNCOPTS] = {static_cast<double>(funcpieces), funcpiecelength,
                                          funcpieceerror, funcpieceratio,
                                          static_cast<double>(funcnonlinear)};
  return mdlgcaddcore(model, name, kind, funcrecord(xvar, yvar, plen, a, p), options);
}

// Starts from the defaults and overwrites those named in the string, so a null or empty string
// means all defaults, and a key given twice ends with its last value. The model is checked here
// already, because a parsing error is stored through model->env before mdlgcaddcore runs its own
// check.
int mdlfuncopts(ZLVmodel *model, const char *name, int xvar, int yvar, int kind, int plen, double a,
                const double *p, const char *options) {
  int rc = checkbuild(model);
  if (rc != 0) return rc;
  double values[GC_NUMFUNCOPTS];
  std::copy(GC_FUNCOPTDEFAULTS, GC_FUNCOPTDEFAULTS + GC_NUMFUNCOPTS, values);
  if (options != nullptr && options[0] != '\0') {
    char tokens[GC_NUMFUNCOPTS][OPTION_TOKENLEN + 1];
    char format[64];
    // Builds "%50s %50s %50s %50s %50s" from the constant, which ties the field widths to the
    // buffer size. Each token may then fill its buffer up to the terminator but not beyond.
    std::snprintf(format, sizeof format, "%%%ds %%%ds %%%ds %%%ds %%%ds", OPTION_TOKENLEN,
                  OPTION_TOKENLEN, OPTION_TOKENLEN, OPTION_TOKENLEN, OPTION_TOKENLEN);
    const int n =
        std::sscanf(options, format, tokens[0], tokens[1], tokens[2], tokens[3], tokens[4]);
    // For a string of blanks sscanf returns EOF, which is negative, so the loop is skipped and the
    // defaults stand.
    for (int k = 0; k < n; ++k) {
      if (!parseoption(tokens[k], values)) {
        seterror(model->env, ZLV_ERROR_INVALID_ARGUMENT, 1,
                 "invalid options '%s' for function constraint", options);
        return gcaddend(model, ZLV_ERROR_INVALID_ARGUMENT);
      }
    }
  }
  return mdlgcaddcore(model, name, kind, funcrecord(xvar, yvar, plen, a, p), values);
}

// ---- Quadratic and bilinear constraints ----

int mdlpendaddqc(ZLVenv *env, ZLVmodel *model, mdlpendqc *blk, int numlnz, const int32_t *lind,
                 const double *lval, double rhs, int numqnz, const int32_t *qrow,
                 const int32_t *qcol, const double *qval, char sense) {
  if (blk->count >= blk->cap) {
    // Grows by a fifth plus 50, so 0 becomes 50 and 100 becomes 170. Near the ceiling the clamp
    // takes over, and once count has reached it the new capacity is no larger than count, which is
    // reported as an error.
    const double want = std::min(blk->count * 1.2 + 50, static_cast<double>(CAP_LIMIT));
    const int32_t cap = static_cast<int32_t>(want);
    if (cap <= blk->count) {
      setmodelerror(model, ZLV_ERROR_EXCEED_2B_NONZEROS, 0,
                    "Model has more than 2 billion quadratic constraints");
      return ZLV_ERROR_EXCEED_2B_NONZEROS;
    }
    const size_t o = static_cast<size_t>(blk->cap);
    const size_t c = static_cast<size_t>(cap);
    if (growstarts(env, &blk->lbeg, blk->cap, cap) != 0 ||
        growstarts(env, &blk->qbeg, blk->cap, cap) != 0 || growto(env, &blk->sense, o, c) != 0 ||
        growto(env, &blk->rhs, o, c) != 0 || growto(env, &blk->name, o, c) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    blk->cap = cap;
  }
  // Shared growth rule for the linear and the quadratic entries; grow enlarges the arrays that go
  // together. For 10 new entries in an empty block it asks for 10 * 1.2 + 100 = 112. If the
  // clamped size cannot hold all entries, the call fails; that sum is formed in 64 bits.
  auto grownnz = [&](int32_t *capP, int32_t used, int32_t need, auto &&grow) -> int {
    if (*capP >= need + used) return 0;
    const double want =
        std::min((static_cast<double>(need) + used) * 1.2 + 100, static_cast<double>(CAP_LIMIT));
    const int32_t cap = static_cast<int32_t>(want);
    if (cap < need + static_cast<int64_t>(used)) {
      setmodelerror(model, ZLV_ERROR_EXCEED_2B_NONZEROS, 0,
                    "Quadratic constraints have more than 2 billion non-zeros");
      return ZLV_ERROR_EXCEED_2B_NONZEROS;
    }
    if (grow(static_cast<size_t>(*capP), static_cast<size_t>(cap)) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    *capP = cap;
    return 0;
  };
  // The bitwise or attempts every growth, even after one has failed, and gives non-zero if any
  // did. The shared capacity is then left unchanged.
  int rc = grownnz(&blk->lnnzcap, blk->lnnz, numlnz, [&](size_t o, size_t c) {
    return growto(env, &blk->lind, o, c) | growto(env, &blk->lval, o, c);
  });
  if (rc != 0) return rc;
  rc = grownnz(&blk->qnnzcap, blk->qnnz, numqnz, [&](size_t o, size_t c) {
    return growto(env, &blk->qrow, o, c) | growto(env, &blk->qcol, o, c) |
           growto(env, &blk->qval, o, c);
  });
  if (rc != 0) return rc;
  // The slot may come from freshly grown memory, so it gets a defined value here; a name, if there
  // is one, is set after the append.
  blk->name[blk->count] = nullptr;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int32_t *li = blk->lind + blk->lnnz;
  double *lv = blk->lval + blk->lnnz;
  if (numlnz > 0) {
    std::memcpy(li, lind, static_cast<size_t>(numlnz) * sizeof(int32_t));
    std::memcpy(lv, lval, static_cast<size_t>(numlnz) * sizeof(double));
  }
  // statcleanpairs updates the number of kept entries and counts the dropped ones. Just the kept
  // entries are added to the fill level below, and the next append overwrites what lies behind
  // them.
  int32_t lkept = numlnz;
  int32_t ldropped = 0;
  statcleanpairs(&lkept, li, lv, &ldropped, 0, zero);
  int32_t *qr = blk->qrow + blk->qnnz;
  int32_t *qc = blk->qcol + blk->qnnz;
  double *qv = blk->qval + blk->qnnz;
  for (int k = 0; k < numqnz; ++k) {
    // Brings both orders of a product to the same form with the smaller index first, before the
    // cleaning sees them: entry (5, 2) is stored as (2, 5), just like (2, 5) itself.
    qr[k] = std::min(qrow[k], qcol[k]);
    qc[k] = std::max(qrow[k], qcol[k]);
    qv[k] = qval[k];
  }
  int32_t qkept = numqnz;
  int32_t qdropped = 0;
  statcleantriples(&qkept, qr, qc, qv, &qdropped, zero);
  // The flag lives in the block, so the warning appears once per block, however many of its
  // constraints lose entries.
  if ((ldropped > 0 || qdropped > 0) && blk->warned == 0) {
    logmsg(env,
           "Warning: zero or small (< 1e-13) coefficients in quadratic constraints, "
           "ignored\n");
    blk->warned = 1;
  }
  char s;
  // The last check that can fail, still ahead of any change to count and fill levels. Lower and
  // upper case letters end up as one of '<', '=' and '>'.
  if (!mdlnormsense(sense, &s)) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'", sense);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  blk->sense[blk->count] = s;
  blk->rhs[blk->count] = rhs;
  // The fill levels grow by the cleaned sizes and are then written as closing starts. Constraint k
  // thus owns lbeg[k] to lbeg[k + 1] - 1 of the linear arrays, and likewise with qbeg for the
  // quadratic ones.
  blk->lnnz += lkept;
  blk->qnnz += qkept;
  blk->count += 1;
  blk->lbeg[blk->count] = blk->lnnz;
  blk->qbeg[blk->count] = blk->qnnz;
  return 0;
}

int mdlpendaddbilin(ZLVenv *env, ZLVmodel *model, int numlnz, const int32_t *lind,
                    const double *lval, int i, double coef, double rhs, int j, char sense,
                    const char *name, int flip) {
  int rc;
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  if (pend->bilins == nullptr) {
    pend->bilins = mdlpendbilinnew(env, 0, 0);
    if (pend->bilins == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendbilin *blk = pend->bilins;
  if (blk->count >= blk->cap) {
    // An empty block gets room for 10 constraints, and later growth adds a tenth plus 10. All
    // per-constraint arrays grow together before the capacity is raised.
    const int32_t cap = static_cast<int32_t>(blk->count * 1.1 + 10);
    const size_t o = static_cast<size_t>(blk->cap);
    const size_t c = static_cast<size_t>(cap);
    if (growstarts(env, &blk->beg, blk->cap, cap) != 0 || growto(env, &blk->left, o, c) != 0 ||
        growto(env, &blk->right, o, c) != 0 || growto(env, &blk->coef, o, c) != 0 ||
        growto(env, &blk->sense, o, c) != 0 || growto(env, &blk->rhs, o, c) != 0 ||
        growto(env, &blk->name, o, c) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    blk->cap = cap;
  }
  // This block is read through its start array alone: the closing start tells how many linear
  // entries are stored.
  const int32_t stored = blk->beg[blk->count];
  // Space is reserved for all given entries, although small ones are dropped below. Without linear
  // entries the arrays are not touched and may still be null.
  if (numlnz > 0 && blk->nnzcap < stored + numlnz) {
    const int32_t cap = static_cast<int32_t>((stored + numlnz) * 1.1 + 10);
    const size_t o = static_cast<size_t>(blk->nnzcap);
    const size_t c = static_cast<size_t>(cap);
    if (growto(env, &blk->ind, o, c) != 0 || growto(env, &blk->val, o, c) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    blk->nnzcap = cap;
  }
  char *copied = nullptr;
  // The name is copied before anything is written to the row, so a failure here leaves count and
  // starts unchanged.
  if (mdlkeepsnames(model) && name != nullptr && name[0] != '\0') {
    const char *names[1] = {name};
    if ((rc = mdlcopynames(model, 1, names, "", 0, &copied)) != 0) return rc;
  }
  // With flip set, 2 x_0 + 3 x_4 x_1 > 6 is stored as -2 x_0 - 3 x_1 x_4 < -6. The test is for the
  // character '>' itself, so the sense has to arrive in canonical form.
  const double f = (flip != 0 && sense == '>') ? -1.0 : 1.0;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int32_t pos = stored;
  for (int k = 0; k < numlnz; ++k) {
    // Entries whose magnitude is at or below the tolerance are left out. pos advances for kept
    // entries alone, so the row has no gaps.
    if (std::fabs(lval[k]) > zero) {
      blk->ind[pos] = lind[k];
      blk->val[pos] = lval[k] * f;
      ++pos;
    }
  }
  const int32_t at = blk->count;
  // The product is symmetric, so the pair is stored with the smaller index first: i = 4, j = 1
  // gives left 1 and right 4.
  blk->left[at] = std::min(i, j);
  blk->right[at] = std::max(i, j);
  blk->coef[at] = coef * f;
  blk->rhs[at] = rhs * f;
  blk->sense[at] = f < 0 ? '<' : sense;
  blk->name[at] = copied;
  blk->count += 1;
  // The closing start is taken from pos, the end of the kept entries, not from the number given.
  blk->beg[blk->count] = pos;
  return 0;
}

}  // namespace zelvon

using namespace zelvon;

// ---- Exported functions ----

extern "C" ZLV_EXPORT int ZLVaddsos(ZLVmodel *model, int numsos, int nummembers, const int *types,
                                    const int *beg, const int *ind, const double *weight) {
  int rc = checkbuild(model);
  if (rc == 0) rc = mdlchkcount(model, numsos, "numsos");
  if (rc == 0) rc = mdlchkcount(model, nummembers, "nummembers");
  if (rc == 0 && numsos > 0) {
    // Types and weights are refused before anything is queued, and the changes queued by
    // earlier calls stay.
    const int refused = sosvalues(model, numsos, nummembers, types, weight);
    // Returns past addend on purpose of the queue: addend would discard it on an error.
    if (refused != 0) return modelerrfail(model, refused);
    rc = queuesos(model, numsos, nummembers, types, beg, ind, weight);
  }
  return addend(model, rc, "Problem adding SOS constraints");
}

// With numdel 0 nothing is queued and ind may be null. The count check refuses negative numbers,
// so the value -1, which mdlpenddelsos takes as "all", does not get through from here.
extern "C" ZLV_EXPORT int ZLVdelsos(ZLVmodel *model, int numdel, const int *ind) {
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  if (rc == 0) rc = mdlchkcount(model, numdel, "numdel");
  if (rc == 0 && numdel > 0) {
    rc = ind == nullptr ? ZLV_ERROR_NULL_ARGUMENT : mdlpenddelsos(model, numdel, ind);
  }
  return deleteend(model, rc, "Problem deleting sos");
}

// Like the other wrappers of this family, fills just the fields its kind uses in a zeroed record
// and leaves checking and queueing to mdlgcaddcore. The constant takes part next to the listed
// variables.
extern "C" ZLV_EXPORT int ZLVaddgenconstrMax(ZLVmodel *model, const char *name, int resvar,
                                             int nvars, const int *vars, double constant) {
  gcentry rec{};
  rec.resvar = resvar;
  rec.nvars = nvars;
  rec.vars = const_cast<int32_t *>(vars);
  rec.constant = constant;
  return mdlgcaddcore(model, name, GC_MAX, rec, nullptr);
}

extern "C" ZLV_EXPORT int ZLVaddgenconstrMin(ZLVmodel *model, const char *name, int resvar,
                                             int nvars, const int *vars, double constant) {
  gcentry rec{};
  rec.resvar = resvar;
  rec.nvars = nvars;
  rec.vars = const_cast<int32_t *>(vars);
  rec.constant = constant;
  return mdlgcaddcore(model, name, GC_MIN, rec, nullptr);
}

// Uses the single field argvar in place of a variable list, so nvars and vars stay zero and null.
extern "C" ZLV_EXPORT int ZLVaddgenconstrAbs(ZLVmodel *model, const char *name, int resvar,
                                             int argvar) {
  gcentry rec{};
  rec.resvar = resvar;
  rec.argvar = argvar;
  return mdlgcaddcore(model, name, GC_ABS, rec, nullptr);
}

extern "C" ZLV_EXPORT int ZLVaddgenconstrAnd(ZLVmodel *model, const char *name, int resvar,
                                             int nvars, const int *vars) {
  gcentry rec{};
  rec.resvar = resvar;
  rec.nvars = nvars;
  rec.vars = const_cast<int32_t *>(vars);
  return mdlgcaddcore(model, name, GC_AND, rec, nullptr);
}

extern "C" ZLV_EXPORT int ZLVaddgenconstrOr(ZLVmodel *model, const char *name, int resvar,
                                            int nvars, const int *vars) {
  gcentry rec{};
  rec.resvar = resvar;
  rec.nvars = nvars;
  rec.vars = const_cast<int32_t *>(vars);
  return mdlgcaddcore(model, name, GC_OR, rec, nullptr);
}

extern "C" ZLV_EXPORT int ZLVaddgenconstrNorm(ZLVmodel *model, const char *name, int resvar,
                                              int nvars, const int *vars, double which) {
  // Brings every value above 1e100 to that number, so infinity passes the exact comparisons below.
  // A NaN fails this comparison and each equality after it and is refused, as is 1.5.
  if (which > NORM_INF) which = NORM_INF;
  if (!(which == 0 || which == 1 || which == 2 || which == NORM_INF)) {
    // This check runs before the model has been looked at, so the handle is tested before its env
    // is used. The return code is the same for a bad handle; just the message is missing.
    if (modelcheck(model, 0) == 0) {
      seterror(model->env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1,
               "Only 0, 1, 2, and INF norms supported");
    }
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  gcentry rec{};
  rec.resvar = resvar;
  rec.nvars = nvars;
  rec.vars = const_cast<int32_t *>(vars);
  rec.which = which;
  return mdlgcaddcore(model, name, GC_NORM, rec, nullptr);
}

extern "C" ZLV_EXPORT int ZLVaddgenconstrNL(ZLVmodel *model, const char *name, int resvar,
                                            int nnodes, const int *opcode, const double *data,
                                            const int *parent) {
  return mdladdgcnl(model, name, resvar, nnodes, opcode, data, parent);
}

// nvars is the common length of ind and val, the linear part of the constraint that binvar and
// binval control.
extern "C" ZLV_EXPORT int ZLVaddgenconstrIndicator(ZLVmodel *model, const char *name, int binvar,
                                                   int binval, int nvars, const int *ind,
                                                   const double *val, char sense, double rhs) {
  gcentry rec{};
  rec.binvar = binvar;
  rec.binval = binval;
  rec.nvars = nvars;
  rec.ind = const_cast<int32_t *>(ind);
  rec.val = const_cast<double *>(val);
  rec.sense = sense;
  rec.rhs = rhs;
  return mdlgcaddcore(model, name, GC_INDICATOR, rec, nullptr);
}

// npts is the common length of xpts and ypts, which describe the points pairwise.
extern "C" ZLV_EXPORT int ZLVaddgenconstrPWL(ZLVmodel *model, const char *name, int xvar, int yvar,
                                             int npts, const double *xpts, const double *ypts) {
  gcentry rec{};
  rec.xvar = xvar;
  rec.yvar = yvar;
  rec.npts = npts;
  rec.xpts = const_cast<double *>(xpts);
  rec.ypts = const_cast<double *>(ypts);
  return mdlgcaddcore(model, name, GC_PWL, rec, nullptr);
}

// The one function kind here that passes an array p with its length plen; the scalar a is unused
// and given as 0.
extern "C" ZLV_EXPORT int ZLVaddgenconstrPoly(ZLVmodel *model, const char *name, int xvar, int yvar,
                                              int plen, const double *p, const char *options) {
  return mdlfuncopts(model, name, xvar, yvar, GC_POLY, plen, 0, p, options);
}

// Defines an exported function for a kind without parameters: plen and a are 0 and p is null.
#define ZLV_FUNCCONSTR(fn, kind)                                                      \
  extern "C" ZLV_EXPORT int fn(ZLVmodel *model, const char *name, int xvar, int yvar, \
                               const char *options) {                                 \
    return mdlfuncopts(model, name, xvar, yvar, kind, 0, 0, nullptr, options);        \
  }
// The same for kinds with one scalar parameter, which travels in a while plen stays 0 and p null.
#define ZLV_FUNCCONSTRA(fn, kind)                                                               \
  extern "C" ZLV_EXPORT int fn(ZLVmodel *model, const char *name, int xvar, int yvar, double a, \
                               const char *options) {                                           \
    return mdlfuncopts(model, name, xvar, yvar, kind, 0, a, nullptr, options);                  \
  }

// Each line expands to a complete function definition, so no semicolon follows. The macro has to
// suit the kind: the variant with the extra argument is for kinds that take a parameter.
ZLV_FUNCCONSTR(ZLVaddgenconstrExp, GC_EXP)
ZLV_FUNCCONSTRA(ZLVaddgenconstrExpA, GC_EXPA)
ZLV_FUNCCONSTR(ZLVaddgenconstrLog, GC_LOG)
ZLV_FUNCCONSTRA(ZLVaddgenconstrLogA, GC_LOGA)
ZLV_FUNCCONSTRA(ZLVaddgenconstrPow, GC_POW)
ZLV_FUNCCONSTR(ZLVaddgenconstrSin, GC_SIN)
ZLV_FUNCCONSTR(ZLVaddgenconstrCos, GC_COS)
ZLV_FUNCCONSTR(ZLVaddgenconstrTan, GC_TAN)
ZLV_FUNCCONSTR(ZLVaddgenconstrLogistic, GC_LOGISTIC)

#undef ZLV_FUNCCONSTR
#undef ZLV_FUNCCONSTRA

extern "C" ZLV_EXPORT int ZLVdelgenconstrs(ZLVmodel *model, int numdel, const int *ind) {
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  if (rc == 0) rc = mdlchkcount(model, numdel, "numdel");
  // An empty list succeeds without calling gcdelete, whether or not ind is null.
  if (rc == 0 && numdel > 0) {
    rc = ind == nullptr ? ZLV_ERROR_NULL_ARGUMENT : gcdelete(model, numdel, ind);
  }
  return deleteend(model, rc, "Problem deleting general constraints");
}

extern "C" ZLV_EXPORT int ZLVaddqconstr(ZLVmodel *model, int numlnz, const int *lind,
                                        const double *lval, int numqnz, const int *qrow,
                                        const int *qcol, const double *qval, char sense, double rhs,
                                        const char *QCname) {
  int rc = checkbuild(model);
  if (rc == 0) rc = mdlchkcount(model, numlnz, "numlnz");
  if (rc == 0) rc = mdlchkcount(model, numqnz, "numqnz");
  // Zero counts go through to the queueing step, so a constraint may lack its linear part, its
  // quadratic part or both.
  if (rc == 0) {
    rc = queueqconstr(model, numlnz, lind, lval, numqnz, qrow, qcol, qval, sense, rhs, QCname);
  }
  return addend(model, rc, "Problem adding quadratic constraint");
}

extern "C" ZLV_EXPORT int ZLVdelqconstrs(ZLVmodel *model, int numdel, const int *ind) {
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = mdlcheckbusy(model);
  if (rc == 0) rc = mdlchkcount(model, numdel, "numdel");
  if (rc == 0) {
    // With numdel 0 the call still goes through, which creates the pending block but marks
    // nothing; ind is not read and may be null.
    rc = numdel > 0 && ind == nullptr ? ZLV_ERROR_NULL_ARGUMENT
                                      : queueqcdeletions(model, numdel, ind);
  }
  return deleteend(model, rc, "Problem deleting quadratic constraint");
}

extern "C" ZLV_EXPORT int ZLVaddcone(ZLVmodel *model, int nummembers, const int *ind) {
  int rc = checkbuild(model);
  if (rc == 0) rc = mdlchkcount(model, nummembers, "nummembers");
  // An empty cone is accepted and queues nothing.
  if (rc == 0 && nummembers > 0) {
    rc = ind == nullptr ? ZLV_ERROR_NULL_ARGUMENT : queuecone(model, nummembers, ind);
  }
  return addend(model, rc, "Problem adding cone");
}

extern "C" ZLV_EXPORT int ZLVdelq(ZLVmodel *model) {
  int rc = checkbuild(model);
  if (rc == 0) rc = mdlpendget(model);
  if (rc == 0) {
    model->pending->delq = 1;
    // Drops the terms queued before this call, which would otherwise remain in the queue beside
    // the deletion. The arrays are left in place, just the count goes back to zero.
    if (model->pending->qterms != nullptr) model->pending->qterms->count = 0;
  }
  return deleteend(model, rc, "Problem deleting Q matrix");
}

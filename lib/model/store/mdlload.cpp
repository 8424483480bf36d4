// Creating models from arrays: the exported loaders, their internal entry points and the load
// core that stores the caller's arrays in the internal form.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/record/record.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchecks.h"
#include "model/model.h"
#include "remote/rmtmodel.h"
#include "runtime/arena.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// The longest default name is "C2147483647": 11 characters plus the terminating NUL make 12, so 16
// leaves room to spare.
inline constexpr int MDL_DEFAULTNAMELEN = 16;  // "C" or "R" and a 32-bit index

// A count of 0 gives nullptr without allocating anything, so a null result alone does not mean
// that memory ran out. Callers have to test the count as well, as the large condition in
// loadarrays does. The memory belongs to env and is released with envfree.
template <typename T>
T *allocarray(ZLVenv *env, int64_t count, bool zeroed = false) {
  if (count <= 0) return nullptr;
  const size_t n = static_cast<size_t>(count);
  return static_cast<T *>(zeroed ? envcalloc(env, n, sizeof(T)) : envmalloc(env, n * sizeof(T)));
}

// Infinite input is cut to the limit of its sign, so an objective of +inf is stored as 1e100. A
// NaN fails both comparisons and comes back unchanged; the exported loaders test for NaN before
// they get here.
double clampvalue(double v) {
  if (v > MDL_VALUEINF) return MDL_VALUEINF;
  if (v < -MDL_VALUEINF) return -MDL_VALUEINF;
  return v;
}

// Maps the letter forms to the symbol forms and passes everything else through untouched. It
// therefore validates nothing: loadarrays has to check that the result is one of '<', '=' and '>'.
char normsense(char c) {
  switch (c) {
    case 'E':
    case 'e':
      return '=';
    case 'G':
    case 'g':
      return '>';
    case 'L':
    case 'l':
      return '<';
    default:
      return c;
  }
}

// An empty string counts as not given, exactly like a NULL entry or a NULL array. Both passes of
// copynames use this test, which keeps the size they compute and the text they store in step.
bool isgiven(const char *const *names, int i) {
  return names != nullptr && names[i] != nullptr && names[i][0] != '\0';
}

// Returns the length without the NUL, the same measure as strlen, so the sizing pass of copynames
// can add 1 to either of them.
int defaultname(char *buffer, char letter, int index) {
  return std::snprintf(buffer, MDL_DEFAULTNAMELEN, "%c%d", letter, index);
}

// Copies every variable name, then every constraint name, into one arena sized to fit them all;
// missing and empty names get "C%d" and "R%d".
int copynames(ZLVenv *env, mdldata *d, const char *const *varnames,
              const char *const *constrnames) {
  // One buffer serves every default name. This works because store copies the text into the arena
  // before the next name overwrites it.
  char buffer[MDL_DEFAULTNAMELEN];
  // The first pass only adds up lengths, each with its NUL. Two unnamed columns become "C0" and
  // "C1" and need 3 bytes each, 6 in total. The second pass must choose the same text for every
  // name, or the arena no longer has the right size.
  uint64_t total = 0;
  for (int j = 0; j < d->numvars; ++j) {
    total += (isgiven(varnames, j) ? std::strlen(varnames[j]) : defaultname(buffer, 'C', j)) + 1;
  }
  for (int i = 0; i < d->numconstrs; ++i) {
    total +=
        (isgiven(constrnames, i) ? std::strlen(constrnames[i]) : defaultname(buffer, 'R', i)) + 1;
  }
  // A model with neither rows nor columns needs no bytes; the arena is then created with size 1.
  // The record holds the arena as loadnames, and varname and constrname point into it, so these
  // strings must not be freed one by one.
  d->loadnames = arenacreate(env, total > 0 ? total : 1);
  if (d->loadnames == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  auto store = [&](const char *text) -> char * {
    size_t len = std::strlen(text);
    auto *copy = static_cast<char *>(arenaalloc(env, d->loadnames, len + 1));
    if (copy != nullptr) std::memcpy(copy, text, len + 1);
    return copy;
  };
  for (int j = 0; j < d->numvars; ++j) {
    if (!isgiven(varnames, j)) defaultname(buffer, 'C', j);
    d->varname[j] = store(isgiven(varnames, j) ? varnames[j] : buffer);
    if (d->varname[j] == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; i < d->numconstrs; ++i) {
    if (!isgiven(constrnames, i)) defaultname(buffer, 'R', i);
    d->constrname[i] = store(isgiven(constrnames, i) ? constrnames[i] : buffer);
    if (d->constrname[i] == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Set only once every name is stored, so a copy that stops halfway leaves both counts as they
  // were.
  d->numrownames = d->numconstrs;
  d->numcolnames = d->numvars;
  return 0;
}

// Rounds the bounds of integer columns inwards (binaries into [0, 1]) and counts the types.
int storetypes(ZLVmodel *model, mdldata *d, const char *vtype) {
  d->numintvars = 0;
  d->numbinvars = 0;
  for (int j = 0; j < d->numvars; ++j) {
    // Lower-case letters are accepted. The cast to unsigned char is needed because toupper is
    // undefined for negative values other than EOF, and a plain char may be negative.
    char t = vtype != nullptr
                 ? static_cast<char>(std::toupper(static_cast<unsigned char>(vtype[j])))
                 : 'C';
    // This branch is reached only with a non-NULL vtype, since a NULL array yields nothing but
    // 'C'; that is why the message can read vtype[j].
    if (t != 'B' && t != 'C' && t != 'I' && t != 'N' && t != 'S') {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid variable type '%c'", vtype[j]);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    d->vtype[j] = t;
    if (t == 'C') continue;
    // numintvars counts every type other than 'C', so binaries are in both counts and 'S' columns
    // are included although their bounds are not rounded.
    ++d->numintvars;
    if (t == 'B') ++d->numbinvars;
    if (t == 'S') continue;
    double &lo = d->lb[j];
    double &up = d->ub[j];
    // A fixed column keeps its value exactly as given. It is neither rounded nor, for 'B', cut to
    // [0, 1].
    if (lo == up) continue;
    // A lower bound of 2.3 becomes 3, while 2.000001 becomes 2 because the tolerance is subtracted
    // before rounding up. The upper bound mirrors this: 2.7 becomes 2 and 2.999995 becomes 3. A
    // stored infinity of 1e30 is too large for the tolerance to change it.
    if (lo != 0.0) lo = std::ceil(lo - MDL_INTBOUNDTOL);
    if (up != 0.0) up = std::floor(up + MDL_INTBOUNDTOL);
    // Without this step a binary column with no bounds given would keep the default upper bound of
    // 1e30.
    if (t == 'B') {
      if (lo < 0.0) lo = 0.0;
      if (up > 1.0) up = 1.0;
    }
  }
  return 0;
}

// Fills the record of a model whose counts, objective sense and constant the load core has already
// set. The order of the steps matters: values are copied and filtered first, then senses and types
// are normalised, and signs are flipped last. An error returns at once and leaves a half-filled
// record, which the load core releases together with the model.
int loadarrays(ZLVmodel *model, const char *name, const double *obj, const char *sense,
               const double *rhs, const int64_t *vbeg, const int32_t *vlen, const int32_t *vind,
               const double *vval, const double *lb, const double *ub, const char *vtype,
               int numqnz, const int32_t *qrow, const int32_t *qcol, const double *qval,
               const char *const *varnames, const char *const *constrnames, int copy, int warn) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int n = d->numvars;
  const int m = d->numconstrs;
  // Both thresholds are parameters of the model's environment, not of the one the caller passed
  // in.
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  const double infbound = env->par[P_ZELV_PAR_INFBOUND].d;

  if (name != nullptr) {
    if (envstrset(env, &d->modelname, name) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Column arrays get room for n + m entries, so 3 columns and 2 rows allocate 5, and 6 for vbeg.
  // The sum is formed in 64 bits and refused above INT32_MAX because colcap is stored as a 32-bit
  // value.
  const int64_t colcap = static_cast<int64_t>(n) + m;
  if (colcap > INT32_MAX) return ZLV_ERROR_OUT_OF_MEMORY;
  // The load core set numnzs to the sum of the caller's column lengths. Filtering may lower it
  // below, so the size of the allocation is kept apart here.
  const int64_t nnzgiven = d->numnzs;
  d->obj = allocarray<double>(env, colcap);
  d->vbeg = allocarray<int64_t>(env, colcap + 1);
  d->vlen = allocarray<int32_t>(env, colcap);
  d->lb = allocarray<double>(env, colcap);
  d->ub = allocarray<double>(env, colcap);
  d->bndflags = allocarray<uint8_t>(env, colcap, true);
  d->vtype = allocarray<char>(env, colcap);
  d->varname = allocarray<char *>(env, colcap, true);
  d->rhs = allocarray<double>(env, m);
  d->sense = allocarray<char>(env, m);
  d->constrname = allocarray<char *>(env, m, true);
  d->vind = allocarray<int32_t>(env, nnzgiven);
  d->vval = allocarray<double>(env, nnzgiven);
  // vbeg has at least one entry and must exist even for an empty model. The other arrays are
  // rightly null when their count is 0, hence the size test in front of each group.
  if (d->vbeg == nullptr ||
      (colcap > 0 &&
       (d->obj == nullptr || d->vlen == nullptr || d->lb == nullptr || d->ub == nullptr ||
        d->bndflags == nullptr || d->vtype == nullptr || d->varname == nullptr)) ||
      (m > 0 && (d->rhs == nullptr || d->sense == nullptr || d->constrname == nullptr)) ||
      (nnzgiven > 0 && (d->vind == nullptr || d->vval == nullptr))) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }

  mdlwarnobjclamp(env, n, obj, nullptr);
  for (int j = 0; j < n; ++j) {
    d->obj[j] = obj != nullptr ? clampvalue(obj[j]) : 0.0;
    double lo = lb != nullptr ? lb[j] : 0.0;
    double up = ub != nullptr ? ub[j] : MDL_STOREDINF;
    // Each bound is normalised only on its own infinite side. A lower bound of -1e20 is stored as
    // -1e30, while -5e19 stays as it is.
    d->lb[j] = lo <= -MDL_BOUNDINF ? -MDL_STOREDINF : lo;
    d->ub[j] = up >= MDL_BOUNDINF ? MDL_STOREDINF : up;
  }
  for (int i = 0; i < m; ++i) {
    d->rhs[i] = clampvalue(rhs[i]);
    d->sense[i] = sense[i];
  }

  // Closes the gaps between the caller's columns and drops small entries in the same pass. With a
  // threshold of 1e-13, a first column holding 2, 0 and 5 keeps two entries, so its length becomes
  // 2 and the next column starts at 2.
  int64_t kept = 0;
  for (int j = 0; j < n; ++j) {
    d->vbeg[j] = kept;
    for (int64_t k = vbeg[j]; k < vbeg[j] + vlen[j]; ++k) {
      // Written as a negated >= so that a NaN, for which every comparison is false, is dropped as
      // well. An entry exactly at the threshold is kept.
      if (!(std::fabs(vval[k]) >= zero)) continue;
      d->vind[kept] = vind[k];
      d->vval[kept] = vval[k];
      ++kept;
    }
    d->vlen[j] = static_cast<int32_t>(kept - d->vbeg[j]);
  }
  // The entry after the last column marks the end of the stored entries, so the start of column j
  // + 1 can be read for every column j.
  d->vbeg[n] = kept;
  if (kept < nnzgiven) {
    d->numnzs = kept;
    if (warn != 0) {
      logmsg(env, "Warning: loading a model with small (< 1e-13) coefficients, ignored\n");
    }
  }

  // The senses must be in symbol form before the sign changes further down, which look for '>'
  // only; a row given as 'G' would otherwise be missed. The error message shows the character the
  // caller passed.
  for (int i = 0; i < m; ++i) {
    char s = normsense(d->sense[i]);
    if (s != '<' && s != '=' && s != '>') {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'",
                    d->sense[i]);
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    d->sense[i] = s;
  }

  // Comes after the bounds are stored, because integer bounds are rounded in place, and before the
  // infinity flags, which are derived from the final bounds.
  int rc = storetypes(model, d, vtype);
  if (rc != 0) return rc;

  if (copy != 0) {
    rc = copynames(env, d, varnames, constrnames);
    if (rc != 0) return rc;
  } else {
    // The caller's strings are kept as they are and must outlive the data.
    for (int j = 0; j < n; ++j) {
      // Names that were not given stay NULL here, whereas copynames replaces them with defaults.
      d->varname[j] = varnames != nullptr ? const_cast<char *>(varnames[j]) : nullptr;
    }
    for (int i = 0; i < m; ++i) {
      d->constrname[i] = constrnames != nullptr ? const_cast<char *>(constrnames[i]) : nullptr;
    }
  }

  if (numqnz > 0) {
    d->qrow = allocarray<int32_t>(env, numqnz);
    d->qcol = allocarray<int32_t>(env, numqnz);
    d->qval = allocarray<double>(env, numqnz);
    if (d->qrow == nullptr || d->qcol == nullptr || d->qval == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Applies the same threshold as the linear entries, and the three arrays are compacted
    // together so that position q describes one term in all of them.
    int32_t q = 0;
    for (int k = 0; k < numqnz; ++k) {
      if (!(std::fabs(qval[k]) >= zero)) continue;
      d->qrow[q] = qrow[k];
      d->qcol[q] = qcol[k];
      d->qval[q] = qval[k];
      ++q;
    }
    d->numqnzs = q;
    if (q < numqnz && warn != 0) {
      logmsg(env,
             "Warning: loading a model with small (< 1e-13) quadratic coefficients, ignored\n");
    }
    // When every term was dropped, the record goes back to the state of a model without Q terms:
    // count 0 and null arrays.
    if (q == 0) {
      envfree(env, d->qrow);
      envfree(env, d->qcol);
      envfree(env, d->qval);
      d->qrow = d->qcol = nullptr;
      d->qval = nullptr;
    }
  }

  d->colcap = static_cast<int32_t>(colcap);
  d->rowcap = m;
  d->nnzcap = nnzgiven;
  d->qcap = numqnz > 0 ? numqnz : 0;

  // The stored objective is always minimised. Maximising 3x + 5 is stored as -3x with constant -5,
  // and objsense stays -1 to tell that the signs were turned. This comes after filtering, so only
  // the terms that were kept are negated.
  if (d->objsense == -1) {
    for (int j = 0; j < n; ++j) d->obj[j] = -d->obj[j];
    for (int32_t k = 0; k < d->numqnzs; ++k) d->qval[k] = -d->qval[k];
    d->objcon = -d->objcon;
  }

  for (int j = 0; j < n; ++j) {
    uint8_t flags = 0;
    // The flags compare against the infinity parameter, not against the fixed 1e20 used above, so
    // the two limits can differ.
    if (d->lb[j] <= -infbound) flags |= BND_LOINF;
    if (d->ub[j] >= infbound) flags |= BND_UPINF;
    d->bndflags[j] = flags;
  }
  // greaterrows is 1 when at least one row is '>' and -1 when none is. An equality or '<' row does
  // not affect it.
  d->greaterrows = -1;
  for (int i = 0; i < m; ++i) {
    if (d->sense[i] == '>') d->greaterrows = 1;
  }
  // Rows of sense '>' are stored negated, while their sense stays '>'. For example 2x + 3y >= 6 is
  // held as -2x - 3y with right-hand side -6. Code that reads coefficients or right-hand sides has
  // to undo this for such rows.
  if (d->greaterrows == 1) {
    for (int j = 0; j < n; ++j) {
      for (int64_t k = d->vbeg[j]; k < d->vbeg[j] + d->vlen[j]; ++k) {
        // The row index is used directly to read the sense, so every index must lie in [0, m).
        // This function does not test that; loadchecked does so for the exported loaders.
        if (d->sense[d->vind[k]] == '>') d->vval[k] = -d->vval[k];
      }
    }
    for (int i = 0; i < m; ++i) {
      if (d->sense[i] == '>') d->rhs[i] = -d->rhs[i];
    }
  }
  // Runs last, when the record is complete. The remote path does not pass through this function,
  // so the load core makes the same call there.
  return attrbuildtable(model);
}

}  // namespace

// Creates the model, then hands the arrays to either the remote server or loadarrays. It checks
// none of its input: modelP must not be NULL and the arrays must match the counts. Once the model
// exists, every failure ends in mdlfree, and *modelP is set only after all steps have succeeded.
int mdlloadcore(ZLVenv *env, ZLVmodel **modelP, int privateenv, int copystrings, const char *name,
                int numvars, double objcon, int numconstrs, int objsense, const double *obj,
                const char *sense, const double *rhs, const int64_t *vbeg, const int32_t *vlen,
                const int32_t *vind, const double *vval, const double *lb, const double *ub,
                const char *vtype, int numqnz, const int32_t *qrow, const int32_t *qcol,
                const double *qval, const char *const *varnames, const char *const *constrnames,
                int copynames, int warn) {
  // Dropping the arrays here covers the local, the remote and the recorded load alike. With
  // copynames set, the columns and rows still get their "C%d" and "R%d" names.
  if (env->par[P_IgnoreNames].i != 0) {
    name = nullptr;
    varnames = nullptr;
    constrnames = nullptr;
  }
  *modelP = nullptr;
  ZLVmodel *model = mdlcreate(env, privateenv, copystrings);
  if (model == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  model->status = ZLV_LOADED;
  // The record is created on the model's environment, which need not be the caller's when a
  // private one was requested.
  if (mdldatanew(model->env, &model->data) != 0) {
    mdlfree(&model);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdldata *d = model->data;
  int64_t nnz = 0;
  // Summed in 64 bits, since the column lengths together may exceed the range of an int.
  // loadarrays sizes its entry arrays from this number, so no length may be negative.
  for (int j = 0; j < numvars; ++j) nnz += vlen[j];
  d->numnzs = nnz;
  d->numconstrs = numconstrs;
  d->numvars = numvars;
  d->objsense = objsense;
  d->objcon = objcon;
  d->indexword = -1;

  int rc;
  // The remote load gets the caller's arrays as they are, without the clamping, filtering and sign
  // changes of loadarrays.
  if (envremotekind(env) > 0) {
    rc = rmtloadmodel(model, env, name, numvars, numconstrs, objsense, objcon, obj, sense, rhs,
                      vbeg, vlen, vind, vval, lb, ub, vtype, numqnz, qrow, qcol, qval, varnames,
                      constrnames);
    // The stub's counts and objective constant are those the server reported.
    if (rc == 0) rc = attrbuildtable(model);
  } else {
    rc = loadarrays(model, name, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, vtype, numqnz,
                    qrow, qcol, qval, varnames, constrnames, copynames, warn);
  }
  // Only an environment that has no master, or is its own master, records the load. The recorder
  // is given the caller's arrays, not the stored form, and a failure to record makes the whole
  // load fail.
  if (rc == 0 && env->recfile != nullptr && (env->master == nullptr || env->master == env)) {
    rc = recloadmodel(objcon, model, env, name, numvars, numconstrs, objsense, obj, sense, rhs,
                      vbeg, vlen, vind, vval, lb, ub, vtype, d->numqnzs, qrow, qcol, qval, varnames,
                      constrnames);
    if (rc == 0) model->recording = 1;
  }
  if (rc != 0) {
    mdlfree(&model);
    return rc;
  }
  *modelP = model;
  return 0;
}

int mdlloadcsc(ZLVenv *env, ZLVmodel **modelP, int privateenv, int copystrings, const char *name,
               int numvars, double objcon, int numconstrs, int objsense, const double *obj,
               const char *sense, const double *rhs, const int64_t *vbeg, const int32_t *vlen,
               const int32_t *vind, const double *vval, const double *lb, const double *ub,
               const char *vtype, int numqnz, const int32_t *qrow, const int32_t *qcol,
               const double *qval, const char *const *varnames, const char *const *constrnames,
               int copynames) {
  return mdlloadcore(env, modelP, privateenv, copystrings, name, numvars, objcon, numconstrs,
                     objsense, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, vtype, numqnz, qrow,
                     qcol, qval, varnames, constrnames, copynames, 0);
}

int mdlloadcscf(ZLVenv *env, ZLVmodel **modelP, int privateenv, int copystrings, const char *name,
                int numvars, double objcon, int numconstrs, int objsense, const double *obj,
                const char *sense, const double *rhs, const int64_t *vbeg, const int32_t *vlen,
                const int32_t *vind, const double *vval, const double *lb, const double *ub,
                const char *vtype, int numqnz, const int32_t *qrow, const int32_t *qcol,
                const double *qval, const char *const *varnames, const char *const *constrnames,
                int copynames) {
  return mdlloadcore(env, modelP, privateenv, copystrings, name, numvars, objcon, numconstrs,
                     objsense, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, vtype, numqnz, qrow,
                     qcol, qval, varnames, constrnames, copynames, 1);
}

// Builds an empty matrix for the load core: all starts and lengths are 0, so the entry arrays can
// be NULL, as can sense and rhs with 0 rows. The sense is fixed to minimise and the constant to 0.
// Names are copied, so unnamed columns become "C0", "C1" and so on.
int mdlnewwithvars(ZLVenv *env, ZLVmodel **modelP, int copystrings, const char *name, int numvars,
                   const double *obj, const double *lb, const double *ub, const char *vtype,
                   const char *const *varnames) {
  int64_t *vbeg = allocarray<int64_t>(env, numvars, true);
  int32_t *vlen = allocarray<int32_t>(env, numvars, true);
  // With numvars 0 both pointers are null by design, and the load goes ahead.
  if (numvars > 0 && (vbeg == nullptr || vlen == nullptr)) {
    envfree(env, vbeg);
    envfree(env, vlen);
    if (modelP != nullptr) *modelP = nullptr;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int rc = mdlloadcore(env, modelP, 1, copystrings, name, numvars, 0.0, 0, 1, obj, nullptr, nullptr,
                       vbeg, vlen, nullptr, nullptr, lb, ub, vtype, 0, nullptr, nullptr, nullptr,
                       varnames, nullptr, 1, 0);
  // The load copies the starts and lengths, so the temporary arrays can go whether it succeeded or
  // not.
  envfree(env, vbeg);
  envfree(env, vlen);
  return rc;
}

// The counts stay at the zeros of the fresh record, and no arrays are allocated here. The
// attribute table is built only once the record exists, and a failure in either step frees the
// model.
int mdlnewempty(ZLVenv *env, ZLVmodel **modelP) {
  *modelP = nullptr;
  ZLVmodel *model = mdlcreate(env, 1, 1);
  if (model == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  model->status = ZLV_LOADED;
  int rc = mdldatanew(model->env, &model->data);
  if (rc == 0) rc = attrbuildtable(model);
  if (rc != 0) {
    mdlfree(&model);
    return rc;
  }
  *modelP = model;
  return 0;
}

}  // namespace zelvon

namespace {

using namespace zelvon;

// The checks of the exported array loaders, then the load core. StartT is the caller's column
// start type (int for ZLVloadmodel, size_t for ZLVXloadmodel).
template <typename StartT>
int loadchecked(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars, int numconstrs,
                int objsense, double objcon, const double *obj, const char *sense,
                const double *rhs, const StartT *vbeg, const int *vlen, const int *vind,
                const double *vval, const double *lb, const double *ub, const char *vtype,
                const char *const *varnames, const char *const *constrnames) {
  if (env->state < 2) return ZLV_ERROR_NO_LICENSE;
  if (modelP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  *modelP = nullptr;
  if (numvars < 0 || numconstrs < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  // Only the two senses are values; anything else would silently minimize.
  if (objsense != 1 && objsense != -1) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1,
             "Invalid objective sense %d (1 minimizes, -1 maximizes)", objsense);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  // All four matrix arrays are required as soon as there is a column, even when every column is
  // empty. The remaining arrays may be NULL, apart from sense and rhs when there are rows.
  if (numvars > 0 && (vbeg == nullptr || vlen == nullptr || vind == nullptr || vval == nullptr)) {
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  if (numconstrs > 0 && (sense == nullptr || rhs == nullptr)) return ZLV_ERROR_NULL_ARGUMENT;
  int rc = mdlchknaninfval(env, objcon);
  if (rc == 0) rc = mdlchknan(env, numvars, obj);
  if (rc == 0) rc = mdlchknan(env, numvars, lb);
  if (rc == 0) rc = mdlchknan(env, numvars, ub);
  if (rc == 0) rc = mdlchknan(env, numconstrs, rhs);
  if (rc != 0) return rc;

  // The starts are validated before anything is read through them; the caller gives no
  // nonzero count, so a start can only be checked against its neighbours.
  int64_t *beg64 =
      numvars > 0 ? static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * numvars)) : nullptr;
  if (numvars > 0 && beg64 == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // size_t starts beyond INT64_MAX read as negative here and are refused by the check.
  for (int j = 0; j < numvars; ++j) beg64[j] = static_cast<int64_t>(vbeg[j]);
  rc = mdlchkstarts64(env, numvars, beg64, -1);
  // The break leaves only the inner loop; the rc test in the outer condition ends the scan. A
  // negative length makes no inner pass here and is refused by the next loop.
  for (int j = 0; rc == 0 && j < numvars; ++j) {
    for (int k = 0; k < vlen[j]; ++k) {
      if (!std::isfinite(vval[beg64[j] + k])) {
        seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0, "Element %d of a double array is Nan or Inf.",
                 k);
        rc = ZLV_ERROR_INVALID_ARGUMENT;
        break;
      }
    }
  }
  // Gaps between columns are allowed, overlaps are not. With starts 0 and 3, a first column of
  // length 2 or 3 passes and one of length 4 fails. The last column has no neighbour, so only the
  // sign of its length is tested.
  for (int j = 0; rc == 0 && j < numvars; ++j) {
    if (vlen[j] < 0 || (j + 1 < numvars && beg64[j] + vlen[j] > beg64[j + 1])) {
      rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  // One zeroed slot per row, used to find a row listed twice in a column. With no rows mark stays
  // null and is not read, because any row index then fails the range test first.
  int32_t *mark = rc == 0 && numconstrs > 0
                      ? static_cast<int32_t *>(envcalloc(env, numconstrs, sizeof(int32_t)))
                      : nullptr;
  if (rc == 0 && numconstrs > 0 && mark == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  for (int j = 0; rc == 0 && j < numvars; ++j) {
    const int64_t first = beg64[j];
    const int64_t last = first + vlen[j];
    int64_t k = first;
    for (; k < last; ++k) {
      int i = vind[k];
      if (i < 0 || i >= numconstrs) {
        rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
        break;
      }
      // A column listing rows 0, 2 and 0 marks the first two entries and finds the mark of row 0
      // again at the third, which gives ZLV_ERROR_DUPLICATES.
      if (mark[i] != 0) {
        rc = ZLV_ERROR_DUPLICATES;
        break;
      }
      mark[i] = 1;
    }
    // Clears only the marks this column has set, so the next column starts from zeros without a
    // sweep over all rows. The loop stops at k because an entry that failed may hold an index
    // outside mark.
    for (int64_t c = first; c < k; ++c) mark[vind[c]] = 0;
  }
  envfree(env, mark);
  if (rc == 0) {
    // From here on the starts are 64-bit whatever type the caller used. The load core copies them,
    // so beg64 can be freed right after the call.
    rc = mdlloadcore(env, modelP, 1, 1, name, numvars, objcon, numconstrs, objsense, obj, sense,
                     rhs, beg64, vlen, vind, vval, lb, ub, vtype, 0, nullptr, nullptr, nullptr,
                     varnames, constrnames, 1, 1);
  }
  envfree(env, beg64);
  return rc;
}

}  // namespace

extern "C" {

// Variable types are not checked here; an invalid letter is found by storetypes during the load.
// On the early failures, before *modelP is cleared, the caller's pointer keeps its old value.
ZLV_EXPORT int ZLVnewmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                           double *obj, double *lb, double *ub, char *vtype, char **varnames) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  // Clears what an earlier call left behind, so that any message found afterwards belongs to this
  // one. It has to wait until envcheck has accepted the environment.
  errorclear(env);
  if (env->state < 2) {
    rc = ZLV_ERROR_NO_LICENSE;
  } else if (numvars < 0) {
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  } else if (modelP == nullptr) {
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else {
    *modelP = nullptr;
    rc = mdlchknan(env, numvars, obj);
    if (rc == 0) rc = mdlchknan(env, numvars, lb);
    if (rc == 0) rc = mdlchknan(env, numvars, ub);
    if (rc == 0) rc = mdlnewwithvars(env, modelP, 1, name, numvars, obj, lb, ub, vtype, varnames);
    if (rc == 0 && env->par[P_ZELV_PAR_LOGMODELS].i != 0) {
      logmsg(env, "MODEL LOG: ZLVnewmodel %p\n", static_cast<void *>(*modelP));
    }
  }
  // Runs on every path after envcheck, including the plain return codes above that set no message
  // of their own.
  errdefaulttext(env, rc);
  return rc;
}

ZLV_EXPORT int ZLVloadmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                            int numconstrs, int objsense, double objcon, double *obj, char *sense,
                            double *rhs, int *vbeg, int *vlen, int *vind, double *vval, double *lb,
                            double *ub, char *vtype, char **varnames, char **constrnames) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errorclear(env);
  // The int starts select the int version of loadchecked, which widens them to 64 bits before they
  // are checked.
  rc = loadchecked(env, modelP, name, numvars, numconstrs, objsense, objcon, obj, sense, rhs, vbeg,
                   vlen, vind, vval, lb, ub, vtype, varnames, constrnames);
  if (rc == 0 && env->par[P_ZELV_PAR_LOGMODELS].i != 0) {
    logmsg(env, "MODEL LOG: ZLVloadmodel %p\n", static_cast<void *>(*modelP));
  }
  errdefaulttext(env, rc);
  return rc;
}

// Takes size_t starts, so the entries of a model can go beyond the range of an int. The length of
// a single column and the row indices remain int.
ZLV_EXPORT int ZLVXloadmodel(ZLVenv *env, ZLVmodel **modelP, const char *name, int numvars,
                             int numconstrs, int objsense, double objcon, double *obj, char *sense,
                             double *rhs, size_t *vbeg, int *vlen, int *vind, double *vval,
                             double *lb, double *ub, char *vtype, char **varnames,
                             char **constrnames) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errorclear(env);
  rc = loadchecked(env, modelP, name, numvars, numconstrs, objsense, objcon, obj, sense, rhs, vbeg,
                   vlen, vind, vval, lb, ub, vtype, varnames, constrnames);
  errdefaulttext(env, rc);
  return rc;
}

}  // extern "C"

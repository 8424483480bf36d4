// Duplicate function rows: y = f(x) and z = f(x) with the same function, parameter and argument
// column define one value, so one row per function stays and the result columns are linked by
// linear rows. One-sided rows merge where the relations allow it (y <= f(x) and y >= f(x) give
// y = f(x)).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlsimplify.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

// Which data identify a function: type and argument, additionally a parameter, or a coefficient
// list. TAB_NONE types are not compared at all.
enum { TAB_PLAIN, TAB_PARAM, TAB_POLY, TAB_NONE };

int tablefor(int32_t type) {
  switch (type) {
    case NLF_EXP:
    case NLF_LOG:
    case NLF_SIN:
    case NLF_COS:
    case NLF_TAN:
    case NLF_LOGISTIC:
    case NLF_TANH: return TAB_PLAIN;
    case NLF_EXPA:
    case NLF_LOGA:
    case NLF_POW:
    case NLF_SIGNPOW: return TAB_PARAM;
    case NLF_POLY: return TAB_POLY;
    default: return TAB_NONE;
  }
}

// For polynomial entries param holds the index into polylen and polystart, not a function
// parameter. The sum does not depend on the order of the coefficients, so {1, 2} and {2, 1} hash
// alike up to rounding and nldupcmppoly has to tell them apart.
double polysum(const nldupset *s, int32_t e) {
  int32_t p = static_cast<int32_t>(s->param[e]);
  double sum = 0;
  for (int32_t i = 0; i < s->polylen[p]; ++i) sum += 1.0 / (s->coefs[s->polystart[p] + i] + 1.3712);
  return sum;
}

// Keys are entry indices and the callbacks read the entry's fields through the set, so these must
// be filled in before a find or insert. The unsigned arithmetic lets the product wrap without
// undefined behaviour. Result column and sense are not part of any key, which lets nldupadd change
// them without rehashing.
int32_t nlduphashplain(void *cb, int32_t key, const void *) {
  const nldupset *s = static_cast<const nldupset *>(cb);
  uint32_t h = static_cast<uint32_t>(s->type[key]) * 65535u + static_cast<uint32_t>(s->arg[key]);
  return static_cast<int32_t>(h);
}
int32_t nldupcmpplain(void *cb, int32_t a, int32_t b, const void *) {
  const nldupset *s = static_cast<const nldupset *>(cb);
  return (s->type[a] == s->type[b] && s->arg[a] == s->arg[b]) ? 0 : 1;
}
int32_t nlduphashparam(void *cb, int32_t key, const void *) {
  const nldupset *s = static_cast<const nldupset *>(cb);
  uint32_t h = static_cast<uint32_t>(s->type[key]) * 16777215u + static_cast<uint32_t>(s->arg[key]) * 65535u +
               nldaghashvalue(s->param[key]);
  return static_cast<int32_t>(h);
}
int32_t nldupcmpparam(void *cb, int32_t a, int32_t b, const void *) {
  const nldupset *s = static_cast<const nldupset *>(cb);
  return (s->type[a] == s->type[b] && s->arg[a] == s->arg[b] && std::fabs(s->param[a] - s->param[b]) < 1e-9) ? 0
                                                                                                          : 1;
}
int32_t nlduphashpoly(void *cb, int32_t key, const void *) {
  const nldupset *s = static_cast<const nldupset *>(cb);
  uint32_t h = static_cast<uint32_t>(s->type[key]) * 16777215u + static_cast<uint32_t>(s->arg[key]) * 65535u +
               nldaghashvalue(polysum(s, key));
  return static_cast<int32_t>(h);
}
// The type needs no test because this table holds NLF_POLY entries alone.
int32_t nldupcmppoly(void *cb, int32_t a, int32_t b, const void *) {
  const nldupset *s = static_cast<const nldupset *>(cb);
  if (s->arg[a] != s->arg[b]) return 1;
  int32_t pa = static_cast<int32_t>(s->param[a]), pb = static_cast<int32_t>(s->param[b]);
  if (s->polylen[pa] != s->polylen[pb]) return 1;
  for (int32_t i = 0; i < s->polylen[pa]; ++i)
    if (std::fabs(s->coefs[s->polystart[pa] + i] - s->coefs[s->polystart[pb] + i]) > 1e-10) return 1;
  return 0;
}

// The bucket count follows from cap, so the tables are rebuilt whenever cap changes. Tables made
// before a failure stay in the set for nldupfree.
int maketables(ZLVenv *env, nldupset *s) {
  uint32_t nb = static_cast<uint32_t>(nextprime(s->cap));
  int rc = hashtabcreate(env, &s->plain, 1024, nb, s, nlduphashplain, nldupcmpplain);
  if (rc == 0) rc = hashtabcreate(env, &s->valued, 1024, nb, s, nlduphashparam, nldupcmpparam);
  if (rc == 0) rc = hashtabcreate(env, &s->poly, 1024, nb, s, nlduphashpoly, nldupcmppoly);
  return rc;
}

hashtab *tableof(nldupset *s, int32_t type) {
  switch (tablefor(type)) {
    case TAB_PLAIN: return s->plain;
    case TAB_PARAM: return s->valued;
    case TAB_POLY: return s->poly;
    default: return nullptr;
  }
}

// On failure *p keeps the old block, which the set still owns.
template <typename T>
int regrow(ZLVenv *env, T **p, int64_t n) {
  void *q = envrealloc(env, *p, static_cast<size_t>(n) * sizeof(T));
  if (q == nullptr && n > 0) return 10001;
  *p = static_cast<T *>(q);
  return 0;
}

// Grows by half, but at least to need and at most to 2000000000 by the factor: 128 with need 129
// gives 192, while 1 with need 2 gives 2.
int growcap(int64_t cap, int64_t need, int32_t *out) {
  if (cap > 1999999999) return 10001;
  int64_t c = std::min<int64_t>(2000000000, static_cast<int64_t>(1.5 * static_cast<double>(cap)));
  *out = static_cast<int32_t>(std::max(c, need));
  return 0;
}

// Records the relation "column a (sense) column b", which nldupfuncs later writes as a linear row.
// eqcap moves after all three arrays have grown, so a failure partway leaves a capacity that holds
// for each of them. The first growth counts from 8 and gives 12.
int addeq(ZLVenv *env, nldupset *s, int32_t a, int32_t b, char sense) {
  if (s->neq == s->eqcap) {
    int32_t nc;
    if (growcap(std::max(s->eqcap, 8), s->neq + 1, &nc) != 0) return 10001;
    if (regrow(env, &s->eq1, nc) || regrow(env, &s->eq2, nc) || regrow(env, &s->eqsense, nc)) return 10001;
    s->eqcap = nc;
  }
  s->eq1[s->neq] = a;
  s->eq2[s->neq] = b;
  s->eqsense[s->neq] = sense;
  ++s->neq;
  return 0;
}

}  // namespace

// Resizes the entry arrays and builds the tables anew, also for the first time when called from
// nldupnew. newcap must not be below count. polylen and polystart can share this capacity because
// there are no more polynomials than entries.
int nldupgrow(ZLVenv *env, nldupset *set, int32_t newcap) {
  if (regrow(env, &set->type, newcap) || regrow(env, &set->res, newcap) || regrow(env, &set->arg, newcap) ||
      regrow(env, &set->param, newcap) || regrow(env, &set->sense, newcap) || regrow(env, &set->polylen, newcap) ||
      regrow(env, &set->polystart, newcap))
    return 10001;
  set->cap = newcap;
  hashtabfree(env, &set->plain);
  hashtabfree(env, &set->valued);
  hashtabfree(env, &set->poly);
  if (maketables(env, set) != 0) return 10001;
  for (int32_t e = 0; e < set->count; ++e) {
    hashtab *t = tableof(set, set->type[e]);
    if (t != nullptr && hashtabinsert(env, t, e) != 0) return 10001;
  }
  return 0;
}

// Capacity 0 releases the coefficients and leaves the set usable.
int nldupcoefgrow(ZLVenv *env, nldupset *set, int32_t newcap) {
  if (newcap == 0) {
    envfree(env, set->coefs);
    set->coefs = nullptr;
    set->coefcap = 0;
    return 0;
  }
  if (regrow(env, &set->coefs, newcap) != 0) return 10001;
  set->coefcap = newcap;
  return 0;
}

void nldupfree(ZLVenv *env, nldupset **slot) {
  nldupset *s = *slot;
  if (s == nullptr) return;
  envfree(env, s->type);
  envfree(env, s->res);
  envfree(env, s->arg);
  envfree(env, s->param);
  envfree(env, s->sense);
  envfree(env, s->coefs);
  envfree(env, s->polylen);
  envfree(env, s->polystart);
  envfree(env, s->eq1);
  envfree(env, s->eq2);
  envfree(env, s->eqsense);
  hashtabfree(env, &s->plain);
  hashtabfree(env, &s->valued);
  hashtabfree(env, &s->poly);
  envfree(env, s);
  *slot = nullptr;
}

int nldupnew(ZLVenv *env, nldupset **out, int32_t rows) {
  *out = nullptr;
  // The zeroed block lets nldupgrow reallocate from null pointers and lets nldupfree clean up a
  // set that is only partly built.
  nldupset *s = static_cast<nldupset *>(envcalloc(env, 1, sizeof(nldupset)));
  if (s == nullptr) return 10001;
  *out = s;
  s->count = 0;
  if (nldupgrow(env, s, std::max(128, rows)) != 0) {
    nldupfree(env, out);
    return 10001;
  }
  return 0;
}

// One function row (type, sense c, result z, argument x, parameter a, polynomial) against the
// set: *keep = 1 when the row stays (*entry its entry, or -1 when it stays as a duplicate
// candidate without one), 0 when it is to be deleted.
int nldupadd(ZLVenv *env, nldupset *s, int32_t type, char c, int32_t z, int32_t x, double a, int32_t ncoef,
             const double *coef, int *keep, int32_t *entry) {
  *keep = 1;
  *entry = -1;
  // A function without a table stays as a row, with no entry.
  hashtab *t = tableof(s, type);
  if (t == nullptr) return 0;
  if (s->count == s->cap) {
    int32_t nc;
    if (growcap(s->cap, s->cap + 1, &nc) != 0 || nldupgrow(env, s, nc) != 0) return 10001;
    // nldupgrow has freed the old tables, so the pointer must be fetched again.
    t = tableof(s, type);
  }
  // The row is written to the slot past the last entry as a trial key. Until count is raised the
  // slot is not taken, so for a duplicate the next row simply overwrites it.
  int32_t e = s->count;
  s->type[e] = type;
  s->res[e] = z;
  s->arg[e] = x;
  s->sense[e] = c;
  s->param[e] = tablefor(type) == TAB_PARAM ? a : 0.0;
  if (tablefor(type) == TAB_POLY) {
    if (static_cast<int64_t>(s->coefused) + ncoef >= s->coefcap) {
      int64_t want = std::max<int64_t>(static_cast<int64_t>(1.5 * s->coefcap), int64_t{s->coefused} + ncoef + 1);
      if (s->coefcap > 1999999999 || nldupcoefgrow(env, s, static_cast<int32_t>(std::min<int64_t>(2000000000, want))))
        return 10001;
    }
    // The coefficients are on trial too: npoly and coefused advance only if the entry is new.
    int32_t p = s->npoly;
    s->polylen[p] = ncoef;
    s->polystart[p] = s->coefused;
    std::copy(coef, coef + ncoef, s->coefs + s->coefused);
    s->param[e] = p;
  }
  int32_t found = hashtabfind(t, e, nullptr);
  if (found == HASHTAB_NOTFOUND) {
    if (hashtabinsert(env, t, e) != 0) return 10001;
    ++s->count;
    if (tablefor(type) == TAB_POLY) {
      s->coefused += ncoef;
      ++s->npoly;
    }
    *entry = e;
    return 0;
  }
  // f is held by column y with relation es, and the new row says z (c) f.
  int32_t y = s->res[found];
  char es = s->sense[found];
  // With y = f kept, z <= f turns into z <= y and the row can go. For z == y the new row adds
  // nothing. An '=' entry does not change its column again, so relations recorded against it stay
  // valid.
  if (es == '=') {
    if (z != y && addeq(env, s, z, y, c) != 0) return 10001;
    *keep = 0;
  } else if (c == '=') {
    // The equation takes over the entry: y <= f followed by z = f records y <= z and leaves z = f.
    // The surviving row is the earlier one, rewritten at the end of nldupfuncs.
    if (z != y) {
      if (addeq(env, s, y, z, es) != 0) return 10001;
      s->res[found] = z;
    }
    s->sense[found] = '=';
    *keep = 0;
  } else if (z == y) {
    // Same column: y <= f and y >= f give y = f; a repeated one-sided row goes.
    if (es != c) s->sense[found] = '=';
    *keep = 0;
  }
  // Two one-sided rows with different result columns fall through to here: both stay, the new one
  // without an entry.
  return 0;
}

// Scans the function rows against a set, compacts the survivors in place, then brings them up to
// date and adds the linking rows. The column marks of the function rows are taken off first and
// set again from the surviving rows, so a return in between has to restore them.
int nldupfuncs(ZLVenv *env, prewmodel *w, workctr *wc) {
  nldupset *s = nullptr;
  if (nldupnew(env, &s, w->nnlcons) != 0) return 10001;
  nlrowunmarkvars(w->nnlcons, w->nlcons, w->colflags);
  int32_t n = w->nnlcons;
  // The extra element keeps the request nonzero when there are no rows.
  int32_t *owner = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (static_cast<size_t>(n) + 1)));
  if (owner == nullptr) {
    nlrowmarkvars(n, w->nlcons, w->colflags);
    nldupfree(env, &s);
    return 10001;
  }
  int rc = 0;
  int32_t kept = 0, deleted = 0;
  double units = 0;
  int32_t i = 0;
  for (; i < n; ++i) {
    nlrow *row = w->nlcons[i];
    units += 8;
    int32_t type = 0, z = -1, x = -1, pc = 0;
    char c = '=';
    double a = 0;
    const double *pcoef = nullptr;
    nlrowget(row, &type, &c, &z, &x, &a, &pc, &pcoef);
    int keep = 1;
    int32_t entry = -1;
    if (type > 8 && type != 6 && (rc = nldupadd(env, s, type, c, z, x, a, pc, pcoef, &keep, &entry)) != 0) break;
    if (keep) {
      // owner runs parallel to the compacted list. kept does not exceed i, so no unvisited row is
      // overwritten.
      owner[kept] = entry;
      w->nlcons[kept++] = row;
    } else {
      nlrowfree(env, &w->nlcons[i]);
      ++deleted;
    }
  }
  // On an error the rows not yet visited stay, after the kept ones.
  for (int32_t j = i; j < n; ++j) {
    owner[kept] = -1;
    w->nlcons[kept++] = w->nlcons[j];
  }
  // Clears the tail, which still holds pointers to moved rows.
  for (int32_t j = kept; j < n; ++j) w->nlcons[j] = nullptr;
  w->nnlcons = kept;
  w->ndelnlcons += deleted;
  if (rc == 0 && deleted > 0) {
    for (int32_t k = 0; k < kept; ++k) {
      if (owner[k] < 0) continue;
      units += 3;
      // Done after the scan because a later duplicate may have changed the entry: a row read as y
      // <= f(x) may now have to say z = f(x).
      nlrowsetsense(w->nlcons[k], s->sense[owner[k]]);
      nlrowsetresvar(w->nlcons[k], s->res[owner[k]]);
    }
    // x_a - x_b (s) 0, kept in the working model's '<' / '=' form.
    for (int32_t q = 0; q < s->neq && rc == 0; ++q) {
      units += 4;
      if ((rc = preaddrows(env, w, 1)) != 0) break;
      int32_t r = w->nrows - 1;
      // A '>' relation is negated: y >= z is stored as -y + z <= 0.
      double sg = s->eqsense[q] == '>' ? -1.0 : 1.0;
      w->sense[r] = s->eqsense[q] == '=' ? '=' : '<';
      w->rhs[r] = 0;
      if ((rc = preaddnz(env, w, r, s->eq1[q], nullptr, sg)) != 0) break;
      if ((rc = preaddnz(env, w, r, s->eq2[q], nullptr, -sg)) != 0) break;
      if (w->chgq != nullptr) {
        premarkcol(w->chgq, s->eq1[q]);
        premarkcol(w->chgq, s->eq2[q]);
      }
      // The activity is computed once both coefficients are in the row.
      prerowact(w, env, 1, &r);
    }
  }
  nldagwork(wc, units);
  // Also reached after an error, when the list still holds the unvisited rows, so the marks match
  // whatever rows remain.
  nlrowmarkvars(w->nnlcons, w->nlcons, w->colflags);
  envfree(env, owner);
  nldupfree(env, &s);
  return rc;
}

}  // namespace zelvon

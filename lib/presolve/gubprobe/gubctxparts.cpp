// The GUB part table of a probing round: rows split into clique parts, each distinct part
// (literal codes ascending, coefficients divided by their gcd) stored once, and per decomposed
// row the parts it references.
#include "presolve/gubprobe/gubctxparts.h"

#include <algorithm>
#include <cmath>

#include "presolve/clique/preclique.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/gubprobe/gubctx.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Replaces pieces of rows by references to shared clique parts and keeps the totals that tell what
// this saves. pregubpartsbuild obtains the cliques and the candidate rows, wraps the row split in
// a callback and passes it to pregubpartsfromsplits. That function marks the eligible rows, then
// splits, filters, normalises and looks up their parts through a hash table whose keys are part
// numbers. pregubentryest works from the resulting totals and accepts an empty table.
constexpr int32_t kMaxRefs = 2000000000;
constexpr int32_t kCheckEvery = 10000;
constexpr double kEqualTol = 1e-10;
constexpr double kCancelTol = 1e-6;
constexpr int32_t kHashCap = 1024;

// Coefficient of the literal rather than of its column. A negative code stands for 1 - x, and a*x
// = a - a*(1 - x), so column coefficient -2 gives literal coefficient 2.
inline double signedval(int32_t code, double a) { return code >= 0 ? a : -a; }

}  // namespace

// Each reference costs one entry and each stored part its literals plus one, while the referenced
// literals leave the rows. Two rows sharing one part of length 5 give S + 2 + 5 + 1 - 10 = S - 2.
double pregubentryest(double S, const pregubparts *parts) {
  if (parts == nullptr || parts->pbeg == nullptr) return S;
  return S + parts->nrefs + static_cast<double>(parts->pbeg[parts->nparts]) + parts->nparts -
         static_cast<double>(parts->reflen);
}

// rowstatus ends as -2 for an ineligible row, -1 for an eligible row left whole, and otherwise the
// row's index in decrow. Error returns leave the arrays allocated so far in parts.
int pregubpartsfromsplits(ZLVenv *env, prewmodel *w, const int32_t *rowmap, int32_t nlisted,
                          const int32_t *listed, const pregubsplitfn &split, pregubparts *parts,
                          workctr *work) {
  *parts = pregubparts{};
  const int32_t nrows = w->nrows;
  parts->nrowsw = nrows;
  parts->rowstatus = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(nrows, 1)));
  if (parts->rowstatus == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(parts->rowstatus, parts->rowstatus + nrows, -2);

  // Rows to split: selected, at least three entries, a finite maximum (or an '=' row with a
  // finite minimum).
  int64_t cap = 0;
  int32_t longest = 0;
  int32_t nmarked = 0;
  for (int32_t k = 0; k < nlisted; ++k) {
    const int32_t i = listed[k];
    if (w->rowcnt[i] < 3 || rowmap[i] < 0) continue;
    if (!(w->rowmaxinf[i] == 0 || (w->sense[i] == '=' && w->rowmininf[i] == 0))) continue;
    parts->rowstatus[i] = -1;
    // The sum bounds references, parts and stored literals alike, so the arrays below never grow
    // while parts are filed.
    cap += w->rowcnt[i];
    longest = std::max(longest, w->rowcnt[i]);
    ++nmarked;
  }
  if (nmarked == 0) return 0;
  bool failed = false;
  // After one failure the later calls allocate nothing, so a single test of failed covers them
  // all.
  auto get = [&](size_t esize, int64_t n) {
    void *p =
        failed ? nullptr : envcalloc(env, static_cast<size_t>(std::max<int64_t>(n, 1)), esize);
    if (p == nullptr) failed = true;
    return p;
  };
  parts->cap = cap;
  parts->decrow = static_cast<int32_t *>(get(sizeof(int32_t), nmarked));
  parts->refbeg = static_cast<int32_t *>(get(sizeof(int32_t), int64_t{nmarked} + 1));
  parts->refs = static_cast<int32_t *>(get(sizeof(int32_t), cap));
  parts->psense = static_cast<char *>(get(sizeof(char), cap));
  // Relies on zeroed memory: pbeg[0] is never written, yet it is the start of part 0.
  parts->pbeg = static_cast<int32_t *>(get(sizeof(int32_t), cap + 1));
  parts->plit = static_cast<int32_t *>(get(sizeof(int32_t), cap));
  parts->pval = static_cast<double *>(get(sizeof(double), cap));
  // One row's split.
  prebuf<char> ssense(env, longest);
  prebuf<int32_t> sbeg(env, int64_t{longest} + 1);
  prebuf<int32_t> slit(env, longest);
  prebuf<double> sval(env, longest);
  if (failed || !ssense.ok() || !sbeg.ok() || !slit.ok() || !sval.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The table sees starts, codes and coefficients but not psense, so parts that differ only in
  // sense count as equal.
  pregubpartdata data{parts->pbeg, parts->plit, parts->pval};
  hashtab *table = nullptr;
  int rc = hashtabcreate(env, &table, std::min(std::max(nrows, 16), kHashCap),
                         static_cast<uint32_t>(nextprime(std::max(nrows, 2))), &data, pregubrowhash,
                         pregubrowcmp);
  if (rc != 0) return rc;

  int32_t done = 0;
  // The reference limit is tested between rows only; rows not reached keep status -1.
  for (int32_t k = 0; k < nlisted && parts->nrefs < kMaxRefs; ++k) {
    const int32_t i = listed[k];
    if (parts->rowstatus[i] != -1) continue;
    if (++done % kCheckEvery == 0) {
      rc = preprogress(env, w);
      if (rc == 0) rc = prechecklimits(env, w, nullptr);
      if (rc != 0) break;
    }
    int32_t np = 0;
    rc = split(i, &np, ssense.get(), sbeg.get(), slit.get(), sval.get());
    if (rc != 0) break;
    if (np == 0) continue;
    const int32_t len = w->rowcnt[i];
    const int32_t len0 = sbeg[1] - sbeg[0];
    if (np == 1 && len0 == len) continue;
    // One part covering all but one entry, with equal literal coefficients, is not worth filing:
    // 2x + 2y + 2z - 7w stays whole.
    if (np == 1 && len0 == len - 1) {
      const double v0 = signedval(slit[0], sval[0]);
      bool equal = true;
      for (int32_t q = 1; q < len0 && equal; ++q) {
        equal = std::fabs(signedval(slit[q], sval[q]) - v0) <= kEqualTol;
      }
      if (equal) continue;
    }
    const int32_t dec = parts->ndec;
    const int32_t firstref = parts->nrefs;
    parts->refbeg[dec] = firstref;
    for (int32_t p = 0; p < np; ++p) {
      const int32_t b = sbeg[p];
      const int32_t n = sbeg[p + 1] - b;
      workcharge(work, 2.0 * n);
      // Drops an at-most-one pair such as 3 and -3, even in an '=' row, because this test precedes
      // the keep rule.
      if (n == 2 && ssense[p] == '<' &&
          std::fabs(signedval(slit[b], sval[b]) + signedval(slit[b + 1], sval[b + 1])) <=
              kCancelTol) {
        continue;
      }
      bool keep = ssense[p] == '=' || w->sense[i] == '=';
      if (!keep) {
        // At most one literal is 1, so the part lowers the row's minimum by its most negative
        // coefficient only. With -3 and -2 that is -3 instead of -5; with fewer than two negatives
        // nothing is gained.
        int32_t neg = 0;
        for (int32_t q = b; q < b + n; ++q) neg += signedval(slit[q], sval[q]) < -kEqualTol ? 1 : 0;
        keep = neg >= 2;
      }
      if (!keep) continue;
      // Tentatively part P: normalised coefficients, codes ascending.
      const int32_t P = parts->nparts;
      const int32_t at = parts->pbeg[P];
      std::copy(slit.get() + b, slit.get() + b + n, parts->plit + at);
      std::copy(sval.get() + b, sval.get() + b + n, parts->pval + at);
      // Makes multiples match: 4, -6 becomes 2, -3. The divisor is not stored, so a reference does
      // not give back the row's own scale.
      const double d = realgcdarray(n, parts->pval + at);
      if (std::fabs(d) > kEqualTol && std::fabs(d - 1.0) > kEqualTol) {
        for (int32_t q = at; q < at + n; ++q) parts->pval[q] /= d;
      }
      sortintascd(n, parts->plit + at, parts->pval + at);
      // The lookup takes a part number, so the end must be set first. nparts is still unchanged,
      // and after a match the next part overwrites this slot.
      parts->pbeg[P + 1] = at + n;
      int32_t num = hashtabfind(table, P, nullptr);
      if (num != HASHTAB_NOTFOUND) {
        // The literals are the same, so an equation known from one row holds for the part wherever
        // it is referenced.
        if (ssense[p] == '=') parts->psense[num] = '=';
      } else {
        rc = hashtabinsert(env, table, P);
        if (rc != 0) break;
        parts->psense[P] = ssense[p];
        parts->nparts = P + 1;
        num = P;
      }
      parts->refs[parts->nrefs++] = num;
      parts->reflen += parts->pbeg[num + 1] - parts->pbeg[num];
      workcharge(work, 5);
    }
    if (rc != 0) break;
    // If no part was kept, ndec stays put and the next row reuses this slot.
    if (parts->nrefs > firstref) {
      parts->decrow[dec] = i;
      parts->rowstatus[i] = dec;
      parts->ndec = dec + 1;
      parts->refbeg[dec + 1] = parts->nrefs;
    }
  }
  // Reached by every exit from the row loop, errors included.
  hashtabfree(env, &table);
  return rc;
}

int pregubpartsbuild(ZLVenv *env, prewmodel *w, const int32_t *rowmap, pregubcliques *cl,
                     pregubparts *parts, workctr *work) {
  *parts = pregubparts{};
  cl->ncliques = 0;
  cl->split = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max(w->nrows, 1)));
  if (cl->split == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = precliquetable(env, w, w->nrows, nullptr, 1, &cl->nsplit, &cl->maxsplit, cl->split,
                          nullptr, &cl->ncliques, &cl->sense, nullptr, &cl->beg, &cl->lit,
                          &cl->colbeg, &cl->colclq);
  // Without cliques parts stays empty, and pregubentryest then returns S unchanged.
  if (rc != 0 || cl->ncliques <= 0) return rc;
  prebuf<int32_t> counts(env, cl->ncliques, true);
  prebuf<int32_t> cliquelist(env, cl->ncliques);
  if (!counts.ok() || !cliquelist.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  // Captures the scratch buffers by reference, so it must not outlive this call.
  const pregubsplitfn split = [&](int32_t row, int32_t *np, char *sense, int32_t *beg, int32_t *lit,
                                  double *val) {
    prerowcliquesplit(w, env, nullptr, row, cl->sense, nullptr, cl->beg, cl->lit, cl->colbeg,
                      cl->colclq, counts.get(), cliquelist.get(), np, sense, nullptr, beg, lit, val,
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
  };
  return pregubpartsfromsplits(env, w, rowmap, cl->nsplit, cl->split, split, parts, work);
}

}  // namespace zelvon

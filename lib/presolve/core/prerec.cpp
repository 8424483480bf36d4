// The reduction-record pushes of the working model. Every push allocates its whole record first
// (one arena block) and only then touches counters or factors, so a failed push changes nothing.
#include "presolve/core/prerec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "presolve/core/prewmodel.h"
#include "runtime/arena.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Rounds up to the next multiple of 8: 13 becomes 16, while 16 and 0 stay as they are. Every part
// of a record is sized and placed with this, so doubles and pointers stay aligned within the
// block.
constexpr int64_t align8(int64_t bytes) { return (bytes + 7) & ~int64_t{7}; }

// Live entries of a linked row (from its head) or column.
int32_t rowlive(const prenode *head) {
  // Deleted entries stay linked with a negative col, so the walk must visit every node and count
  // only those with col >= 0. A null head gives 0.
  int32_t n = 0;
  for (const prenode *p = head; p != nullptr; p = p->nextinrow) n += p->col >= 0 ? 1 : 0;
  return n;
}

// The column counterpart follows nextincol. The pushes that size arrays from this count or from
// rowlive must fill them with the same col >= 0 test, or the arrays and their stored count would
// disagree.
int32_t collive(const prenode *head) {
  int32_t n = 0;
  for (const prenode *p = head; p != nullptr; p = p->nextincol) n += p->col >= 0 ? 1 : 0;
  return n;
}

// Each slot in the list is the address of a local pointer of the caller, which prerecpush sets
// into the new block. On failure the locals keep their nullptr. The list itself only has to live
// until the call returns.
prerec *push(ZLVenv *env, prewmodel *w, int32_t kind, int64_t payloadbytes,
             std::initializer_list<prerecarray> arrays) {
  return prerecpush(env, w->recarena, &w->records, kind, payloadbytes, arrays.begin(),
                    static_cast<int>(arrays.size()));
}

// Nothing checks the cast, so T must be the type whose size was given to push. Kind 18 is used
// with two payload types, prek03 and prek18nl, so there the kind alone does not settle it.
template <typename T>
T *payload(prerec *r) {
  return static_cast<T *>(r->payload);
}

// Carries the multiplier range of column j over to k when j is replaced by a multiple v of k.
// Callers pass v as an absolute value. With j at [1, 2], k at [1, 1] and v = 3, k becomes [min(1,
// 3), max(1, 6)] = [1, 6]. The range of k only ever widens.
void widenfactors(prewmodel *w, int32_t k, int32_t j, double v) {
  w->colminmult[k] = std::min(w->colminmult[k], w->colminmult[j] * v);
  w->colmaxmult[k] = std::max(w->colmaxmult[k], v * w->colmaxmult[j]);
}

// The primal form x_j = c + sum coefs x_cols.
prerec *pushprimal02(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, double c) {
  // Reserves cols and coefs but leaves them unfilled; the caller must write all n entries before
  // the record is read. The full flag stays 0 from the cleared payload, and row -1 says that no
  // row is recorded. The pivot of 1 is a default that prerec02b overwrites.
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *r = push(env, w, 2, sizeof(prek02), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (r == nullptr) return nullptr;
  prek02 *p = payload<prek02>(r);
  p->col = j;
  p->row = -1;
  p->c = c;
  p->pivot = 1.0;
  p->n = n;
  p->cols = cols;
  p->coefs = coefs;
  return r;
}

}  // namespace

prerec *prerecpush02full(ZLVenv *env, prewmodel *w, int32_t j, int32_t row, double c,
                         double pivot, int32_t n, int32_t m, int32_t mark) {
  // Only reserves the four arrays: n entries for the substitution row and m for the remaining
  // column. The caller fills them, as prerec02a does. Counters and factors are not touched here
  // either.
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  int32_t *rows = nullptr;
  double *rcoefs = nullptr;
  prerec *r = push(env, w, 2, sizeof(prek02),
                   {{&cols, 4 * int64_t{n}},
                    {&coefs, 8 * int64_t{n}},
                    {&rows, 4 * int64_t{m}},
                    {&rcoefs, 8 * int64_t{m}}});
  if (r == nullptr) return nullptr;
  prek02 *p = payload<prek02>(r);
  p->col = j;
  p->full = 1;
  p->row = row;
  p->c = c;
  p->pivot = pivot;
  // The cost is read now, so the push has to come before the substitution changes the objective
  // entry of j.
  p->obj = w->obj[j];
  p->n = n;
  p->cols = cols;
  p->coefs = coefs;
  // A non-zero mark takes the place of the count: with m = 5 and mark = 3 the field holds -3,
  // although rows and rcoefs still have room for 5 entries. The sign tells the two meanings apart.
  p->m = mark != 0 ? -mark : m;
  p->rows = rows;
  p->rcoefs = rcoefs;
  return r;
}

namespace {

// Copies the other live entries of row r (from its head) as -a_k / a_j into a kind-2 payload.
int32_t copyrowentries(const prenode *head, double pivot, int32_t *cols, double *coefs) {
  // The pivot must be non-zero. With pivot 2, an entry of 6 is stored as -3. No column is left out
  // here: if the list still holds the eliminated column, that is copied too, which is why callers
  // compare cols[k] with j before widening factors.
  const double recip = 1.0 / pivot;
  int32_t k = 0;
  for (const prenode *p = head; p != nullptr; p = p->nextinrow) {
    if (p->col < 0) continue;
    cols[k] = p->col;
    coefs[k] = -p->coef * recip;
    ++k;
  }
  return k;
}

// The rows of column j as kind-3 rows: for each live entry (i, a_ij) the other live entries of
// row i as -a_ik / a_ij and the constant rhs_i / a_ij; only rows that pass the filter.
template <typename F>
prerec *pushrows(ZLVenv *env, prewmodel *w, int32_t kind, int32_t j, F keep) {
  // First of two passes: the sizes must be known before the single allocation. The filter has to
  // give the same answer in both passes, since the second one writes into arrays sized by the
  // first.
  int32_t nrows = 0;
  int64_t nent = 0;
  int64_t units = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    units += 4;
    if (e->col < 0 || !keep(e)) continue;
    ++nrows;
    // The minus 1 leaves out the entry of column j itself. This relies on e being a live node of
    // its own row list, the same node that the fill pass skips by address.
    nent += rowlive(w->rowhead[e->row]) - 1;
  }
  int32_t *rowbeg = nullptr;
  int32_t *rows = nullptr;
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  double *rconst = nullptr;
  prerec *r = push(env, w, kind, sizeof(prek03),
                   {{&rowbeg, 4 * (int64_t{nrows} + 1)},
                    {&rows, 4 * int64_t{nrows}},
                    {&cols, 4 * nent},
                    {&coefs, 8 * nent},
                    {&rconst, 8 * int64_t{nrows}}});
  if (r == nullptr) return nullptr;
  prek03 *p = payload<prek03>(r);
  p->col = j;
  p->n = nrows;
  p->rowbeg = rowbeg;
  p->rows = rows;
  p->cols = cols;
  p->coefs = coefs;
  p->rconst = rconst;
  // Second pass. The entries of stored row t lie at rowbeg[t] up to rowbeg[t + 1], so rowbeg has
  // one element more than there are rows and starts at 0.
  int32_t t = 0;
  int64_t pos = 0;
  rowbeg[0] = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col < 0 || !keep(e)) continue;
    // Solves the row for x_j. For 2 x_j + 4 x_k = 6 the stored constant is 6 / 2 = 3 and the
    // coefficient of x_k is -4 / 2 = -2. The entry must therefore be non-zero.
    const double recip = 1.0 / e->coef;
    rows[t] = e->row;
    rconst[t] = w->rhs[e->row] * recip;
    for (const prenode *q = w->rowhead[e->row]; q != nullptr; q = q->nextinrow) {
      units += 6;
      if (q->col < 0 || q == e) continue;
      cols[pos] = q->col;
      coefs[pos] = -q->coef * recip;
      ++pos;
    }
    ++t;
    rowbeg[t] = static_cast<int32_t>(pos);
    units += 9;
  }
  prework(w, static_cast<double>(units));
  return r;
}

// The null test comes first because qcnt is only looked at when a quadratic objective exists. A
// column counts as quadratic through its diagonal or through at least one off-diagonal term.
bool hasqterms(const prewmodel *w, int32_t j) {
  return w->qdiag != nullptr && (w->qdiag[j] != 0.0 || w->qcnt[j] > 0);
}

}  // namespace

prerec *prerecpush(ZLVenv *env, arena *a, prerec **head, int32_t kind, int64_t payloadbytes,
                   const prerecarray *arrays, int narrays) {
  // The block holds the header, the payload and then the arrays in the order given, each rounded
  // up to 8 bytes; an array of 12 bytes takes 16. Sums are kept in 64 bits, and a negative array
  // size counts as 0.
  int64_t total = align8(sizeof(prerec)) + align8(payloadbytes);
  for (int k = 0; k < narrays; ++k) total += align8(std::max<int64_t>(arrays[k].bytes, 0));
  auto *block = static_cast<char *>(arenaalloc(env, a, static_cast<uint64_t>(total)));
  if (block == nullptr) return nullptr;
  // Only the header and the payload are cleared, so payload fields that a push does not set read
  // as zero. The arrays are not cleared here and must be written in full by the caller.
  std::memset(block, 0, static_cast<size_t>(align8(sizeof(prerec)) + align8(payloadbytes)));
  auto *r = reinterpret_cast<prerec *>(block);
  char *at = block + align8(sizeof(prerec));
  r->kind = kind;
  r->payload = at;
  at += align8(payloadbytes);
  for (int k = 0; k < narrays; ++k) {
    // An empty array gets a null slot rather than the address of whatever follows it in the block.
    const int64_t bytes = std::max<int64_t>(arrays[k].bytes, 0);
    *static_cast<void **>(arrays[k].slot) = bytes > 0 ? at : nullptr;
    at += align8(bytes);
  }
  // Linked in last, at the front. The list therefore runs from the newest record to the oldest,
  // and an allocation failure leaves *head as it was.
  r->next = *head;
  *head = r;
  return r;
}

// Without full mode the record keeps only the column and its value. In full mode it also saves the
// cost, a basis status and the live column, so it must be pushed while the column is still linked.
int prerec01a(ZLVenv *env, prewmodel *w, int32_t j, double value) {
  const bool full = w->fullmode != 0;
  const int32_t n = full ? collive(w->colhead[j]) : 0;
  int32_t *rows = nullptr;
  double *coefs = nullptr;
  prerec *r =
      push(env, w, 1, sizeof(prek01), {{&rows, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek01 *p = payload<prek01>(r);
  p->col = j;
  p->value = value;
  p->full = full ? 1 : 0;
  if (full) {
    const double l = w->lb[j];
    const double u = w->ub[j];
    p->obj = w->obj[j];
    // The test for equal bounds comes first, because a fixed column would also pass the test for
    // the lower bound. With bounds [0, 5], value 0 gives PRE_ATLOWER, 5 gives PRE_ATUPPER and 2
    // gives PRE_BETWEEN.
    p->status = u - l < PRE_ZERO ? PRE_FIXEDBYDJ
                : value <= l     ? PRE_ATLOWER
                : value >= u     ? PRE_ATUPPER
                                 : PRE_BETWEEN;
    p->n = n;
    p->rows = rows;
    p->coefs = coefs;
    int32_t k = 0;
    int64_t visited = 0;
    for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
      ++visited;
      if (e->col < 0) continue;
      rows[k] = e->row;
      coefs[k] = e->coef;
      ++k;
    }
    // Work is charged for all nodes visited, dead ones included, plus the entries stored.
    prework(w, 2.0 * static_cast<double>(visited) + 4.0 * k);
  }
  ++w->ndelcols;
  return 0;
}

int prerec02b(ZLVenv *env, prewmodel *w, int32_t j, prenode *rowlist, int32_t, double c,
              double pivot) {
  // The count passed by the caller is ignored and taken from the list again, so dead nodes in the
  // list cannot leave unfilled slots at the end of the arrays.
  const int32_t n = rowlive(rowlist);
  prerec *r = pushprimal02(env, w, j, n, c);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek02 *p = payload<prek02>(r);
  p->pivot = pivot;
  copyrowentries(rowlist, pivot, p->cols, p->coefs);
  for (int32_t k = 0; k < n; ++k) {
    // Each column in the substitution takes over the factor range of j, scaled by the size of its
    // coefficient. Column j itself is skipped, as it is the one going away.
    if (p->cols[k] != j) widenfactors(w, p->cols[k], j, std::fabs(p->coefs[k]));
  }
  prework(w, 5.0 * n);
  ++w->ndelrows;
  ++w->ndelcols;
  return 0;
}

int prerec02a(ZLVenv *env, prewmodel *w, int32_t s, int32_t j, int32_t row, prenode *rowlist,
              double c, double pivot, int32_t nent) {
  // Outside full mode the short record is enough: s and row are dropped, and prerec02b does all
  // the counting, so nothing below may run as well.
  if (w->fullmode == 0) return prerec02b(env, w, j, rowlist, nent, c, pivot);
  const int32_t n = rowlive(rowlist);
  // Counts the entries of j in rows other than the substituting one; those are the rows the
  // substitution changes. The fill loop further down repeats exactly this test.
  int32_t m = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col >= 0 && e->row != row) ++m;
  }
  prerec *r = prerecpush02full(env, w, j, row, c, pivot, n, m, s);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek02 *p = payload<prek02>(r);
  int32_t *cols = p->cols;
  double *coefs = p->coefs;
  int32_t *rows = p->rows;
  double *rcoefs = p->rcoefs;
  copyrowentries(rowlist, pivot, cols, coefs);
  int32_t k = 0;
  int64_t visited = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col < 0 || e->row == row) continue;
    rows[k] = e->row;
    rcoefs[k] = e->coef;
    ++k;
  }
  for (int32_t t = 0; t < n; ++t) {
    if (cols[t] != j) widenfactors(w, cols[t], j, std::fabs(coefs[t]));
  }
  // The column walk is charged only when there was something to copy from it.
  prework(w, 5.0 * n + (m > 0 ? 6.0 * static_cast<double>(visited) : 0.0));
  ++w->ndelrows;
  ++w->ndelcols;
  return 0;
}

// Records x_i = c + a x_j. Neither deletion counter moves here, so a caller that removes column i
// has to account for it; prerec02d is the variant that counts.
int prerec02c(ZLVenv *env, prewmodel *w, int32_t i, int32_t j, double a, double c) {
  prerec *r = pushprimal02(env, w, i, 1, c);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek02 *p = payload<prek02>(r);
  p->cols[0] = j;
  p->coefs[0] = a;
  if (!(a == 1.0)) widenfactors(w, j, i, std::fabs(a));
  return 0;
}

// Stores the same record as prerec02c, but counts the deleted column and leaves the factors of j
// alone.
int prerec02d(ZLVenv *env, prewmodel *w, int32_t i, int32_t j, double a, double c) {
  prerec *r = pushprimal02(env, w, i, 1, c);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek02 *p = payload<prek02>(r);
  p->cols[0] = j;
  p->coefs[0] = a;
  ++w->ndelcols;
  return 0;
}

int prerec03a(ZLVenv *env, prewmodel *w, int32_t j, int32_t type, double start) {
  // The filter accepts every live row of the column, so the record holds the whole column together
  // with its rows.
  prerec *r = pushrows(env, w, 3, j, [](const prenode *) { return true; });
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek03 *p = payload<prek03>(r);
  p->type = type;
  p->start = start;
  ++w->ndelcols;
  // All rows of the column go with it. The count is read from colcnt, so the push must come before
  // the column is unlinked or its count is changed.
  w->ndelrows += prelen(w->colcnt[j]);
  return 0;
}

// The payload pairs the bounds as lbk, lbj, ubk, ubj and puts type last, after scale, which
// differs from the parameter order. Only column j is counted as deleted.
int prerec04a(ZLVenv *env, prewmodel *w, int32_t k, int32_t j, int32_t type, double lbk,
              double lbj, double ubk, double ubj, double scale) {
  prerec *r = push(env, w, 4, sizeof(prek04), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek04>(r) = prek04{k, j, lbk, lbj, ubk, ubj, scale, type};
  ++w->ndelcols;
  return 0;
}

int prerec05a(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, double ratio) {
  prerec *r = push(env, w, 5, sizeof(prek05), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek05>(r) = prek05{r0, r1, ratio};
  return 0;
}

int prerec06a(ZLVenv *env, prewmodel *w, int32_t flags, int32_t k, int32_t j, int32_t row,
              double value, double a, double b) {
  prerec *r = push(env, w, 6, sizeof(prek06), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek06 *p = payload<prek06>(r);
  *p = prek06{flags, k, j, row, value, a, b, 0.0, 0.0};
  // For a piecewise-linear column, bit 8 is added to the caller's flags and the current bounds of
  // j are saved. For other columns the two bound fields stay 0, so they mean something only when
  // the bit is set.
  if ((w->colflags[j] & PRE_FPWL) != 0) {
    p->flags |= 8;
    p->lbj = w->lb[j];
    p->ubj = w->ub[j];
  }
  return 0;
}

int prerec07a(ZLVenv *env, prewmodel *w, int32_t j, int32_t row, int32_t flags, double a,
              double bound) {
  prerec *r = push(env, w, 7, sizeof(prek07), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek07 *p = payload<prek07>(r);
  *p = prek07{j, row, flags, a, bound};
  // Uses the same bit 8 as kind 6, but no bounds are saved with it here.
  if ((w->colflags[j] & PRE_FPWL) != 0) p->flags |= 8;
  return 0;
}

int prerec08a(ZLVenv *env, prewmodel *w, double c, int32_t row) {
  // Keeps the row as it stands, unscaled and with live entries only. The row is not counted as
  // deleted here.
  const int32_t n = rowlive(w->rowhead[row]);
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *r = push(env, w, 8, sizeof(prek08), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek08 *p = payload<prek08>(r);
  *p = prek08{c, row, n, cols, coefs};
  int32_t k = 0;
  for (const prenode *e = w->rowhead[row]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    cols[k] = e->col;
    coefs[k] = e->coef;
    ++k;
  }
  return 0;
}

// The column stays in the model under its new shift and scale, so no counter changes.
int prerec09a(ZLVenv *env, prewmodel *w, int32_t j, double shift, double scale) {
  prerec *r = push(env, w, 9, sizeof(prek09), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek09>(r) = prek09{j, shift, scale};
  return 0;
}

int prerec10a(ZLVenv *env, prewmodel *w, int32_t j, int32_t k, double a, double b, double c) {
  prerec *r = push(env, w, 10, sizeof(prek10), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek10>(r) = prek10{j, k, a, b, c};
  return 0;
}

int prerec11a(ZLVenv *env, prewmodel *w, int32_t row, int32_t j, double scale) {
  prerec *r = push(env, w, 11, sizeof(prek11), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek11>(r) = prek11{row, j, scale};
  return 0;
}

int prerec12a(ZLVenv *env, prewmodel *w, int32_t j, double value) {
  // A column without quadratic terms needs no record, and returning 0 counts as success. Past this
  // point n is at least 1.
  if (!hasqterms(w, j)) return 0;
  const int32_t off = w->qcnt[j];
  const int32_t n = off + (w->qdiag[j] != 0.0 ? 1 : 0);
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *r = push(env, w, 12, sizeof(prek12), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek12 *p = payload<prek12>(r);
  p->col = j;
  // The lower bound wins when both tests hold, as for a fixed column. A value strictly between the
  // bounds gives 0.
  p->status = value <= w->lb[j] ? PRE_ATLOWER : value >= w->ub[j] ? PRE_ATUPPER : 0;
  p->n = n;
  p->cols = cols;
  p->coefs = coefs;
  int32_t k = 0;
  // A non-zero diagonal is stored first, under the column's own index, followed by the
  // off-diagonal terms from qbeg[j]. With a diagonal and two other terms, n is 3.
  if (w->qdiag[j] != 0.0) {
    cols[k] = j;
    coefs[k] = w->qdiag[j];
    ++k;
  }
  for (int32_t t = 0; t < off; ++t) {
    cols[k] = w->qind[w->qbeg[j] + t];
    coefs[k] = w->qval[w->qbeg[j] + t];
    ++k;
  }
  prework(w, 4.0 * off);
  return 0;
}

int prerec14a(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, int32_t pos, double a,
              double b) {
  // Only the entries of r0 are copied; r1 is represented by its right-hand side and the ratio.
  // With a = 6, b = 2 and a right-hand side of 5 in r1, the record holds 6 * 5 / 2 = 15 and the
  // ratio 3. The divisor b must be non-zero.
  const int32_t n = rowlive(w->rowhead[r0]);
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *r =
      push(env, w, 14, sizeof(prek14), {{&cols, 4 * int64_t{n}}, {&coefs, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek14 *p = payload<prek14>(r);
  *p = prek14{r0, r1, pos, n, w->rhs[r0], a * w->rhs[r1] / b, a / b, cols, coefs};
  int32_t k = 0;
  for (const prenode *e = w->rowhead[r0]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    cols[k] = e->col;
    coefs[k] = e->coef;
    ++k;
  }
  return 0;
}

// The payload can describe a list of products, but this push always writes exactly one, q times
// the columns ca and cb, plus the constant.
int prerec16a(ZLVenv *env, prewmodel *w, int32_t j, int32_t ca, int32_t cb, double q,
              double constant) {
  int32_t *qa = nullptr;
  int32_t *qb = nullptr;
  double *qc = nullptr;
  prerec *r = push(env, w, 16, sizeof(prek16), {{&qa, 4}, {&qb, 4}, {&qc, 8}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek16 *p = payload<prek16>(r);
  p->col = j;
  p->nq = 1;
  p->constant = constant;
  p->qa = qa;
  p->qb = qb;
  p->qcoefs = qc;
  qa[0] = ca;
  qb[0] = cb;
  qc[0] = q;
  return 0;
}

int prerec17a(ZLVenv *env, prewmodel *w, int32_t a, int32_t b) {
  prerec *r = push(env, w, 17, sizeof(prek17), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek17>(r) = prek17{a, b};
  return 0;
}

namespace {

bool objterms(const prewmodel *w, int32_t j) { return w->obj[j] != 0.0 || hasqterms(w, j); }

}  // namespace

int prerec18a(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, const int32_t *cols,
              const double *coefs, double constant, int32_t func, int32_t side) {
  // Reuses the kind-3 payload to hold n arguments as n rows of one entry each. The row index is
  // -1, since these rows do not exist in the model, and the row constants are 0; the function's
  // own constant goes into the start field.
  int32_t *rowbeg = nullptr;
  int32_t *rows = nullptr;
  int32_t *rcols = nullptr;
  double *rcoefs = nullptr;
  double *rconst = nullptr;
  prerec *r = push(env, w, 18, sizeof(prek03),
                   {{&rowbeg, 4 * (int64_t{n} + 1)},
                    {&rows, 4 * int64_t{n}},
                    {&rcols, 4 * int64_t{n}},
                    {&rcoefs, 8 * int64_t{n}},
                    {&rconst, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The type packs func into the low three bits and side above them: func 2 with side 1 gives 2 +
  // 8 = 10. A func above 7 would run into the side.
  prek03 *p = payload<prek03>(r);
  *p = prek03{j, func | (side << 3), constant, n, rowbeg, rows, rcols, rcoefs, rconst};
  for (int32_t k = 0; k < n; ++k) {
    rowbeg[k] = k;
    rows[k] = -1;
    rcols[k] = cols[k];
    rcoefs[k] = coefs[k];
    rconst[k] = 0.0;
  }
  rowbeg[n] = n;
  // Remembers for the whole working model that some column recorded this way had a linear or
  // quadratic cost.
  if (objterms(w, j)) w->objtermsflag = 1;
  prework(w, 7.0 * n);
  return 0;
}

int prerec18b(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, const int32_t *opcodes,
              const double *data, const int32_t *parents, int32_t side) {
  int32_t *par = nullptr;
  int32_t *ops = nullptr;
  double *dat = nullptr;
  prerec *r = push(env, w, 18, sizeof(prek18nl),
                   {{&par, 4 * (int64_t{n} + 1)}, {&ops, 4 * int64_t{n}}, {&dat, 8 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The 6 in the low three bits of type marks an expression tree, which uses this payload instead
  // of the prek03 of the other kind-18 pushes. A reader must look at it before using the arrays.
  prek18nl *p = payload<prek18nl>(r);
  *p = prek18nl{j, 6 | (side << 3), 0.0, n, par, ops, dat};
  precopy(par, parents, n);
  // The parent array has one element more than the n nodes, closed with n itself.
  par[n] = n;
  precopy(ops, opcodes, n);
  precopy(dat, data, n);
  if (objterms(w, j)) w->objtermsflag = 1;
  w->maxrecpts = std::max(w->maxrecpts, n);
  prework(w, 7.0 * n);
  return 0;
}

int prerec18c(ZLVenv *env, prewmodel *w, int32_t j, int32_t upper) {
  // Keeps rows that still have entries and whose coefficient on j has the wanted sign: positive
  // for upper, negative otherwise. The strict comparisons also shut out a zero coefficient, by
  // which pushrows would divide.
  auto keep = [w, upper](const prenode *e) {
    return prelen(w->rowcnt[e->row]) > 0 && (upper != 0 ? e->coef > 0 : e->coef < 0);
  };
  prerec *r = pushrows(env, w, 18, j, keep);
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek03 *p = payload<prek03>(r);
  // The same packing as in prerec18a: func 0 with side 1 gives 8 for upper, and func 1 with side 0
  // gives 1 for lower. The matching bound of j becomes the start value, so one of the arguments is
  // a constant.
  p->type = upper != 0 ? (0 | (1 << 3)) : 1;
  p->start = upper != 0 ? w->ub[j] : w->lb[j];
  // pushrows stored real row numbers. They are replaced by -1, as in prerec18a, because the rows
  // serve here only as expressions.
  for (int32_t t = 0; t < p->n; ++t) p->rows[t] = -1;
  w->objtermsflag = 1;
  return 0;
}

int prerec19a(ZLVenv *env, prewmodel *w, int32_t v, int32_t n, const int32_t *cols) {
  int32_t *c = nullptr;
  prerec *r = push(env, w, 19, sizeof(prek19), {{&c, 4 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek19>(r) = prek19{v, n, c};
  precopy(c, cols, n);
  return 0;
}

int prerec20a(ZLVenv *env, prewmodel *w, int32_t nf, int32_t ns, const int32_t *cols,
              const double *coefs, double target) {
  // The input lists nf columns first and then ns more; only the latter get bounds. With nf = 2 and
  // ns = 3, five columns are copied, and lo[0] and hi[0] belong to cols[2].
  const int64_t t = int64_t{nf} + ns;
  int32_t *c = nullptr;
  double *a = nullptr;
  double *lo = nullptr;
  double *hi = nullptr;
  prerec *r = push(env, w, 20, sizeof(prek20),
                   {{&c, 4 * t}, {&a, 8 * t}, {&lo, 8 * int64_t{ns}}, {&hi, 8 * int64_t{ns}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek20>(r) = prek20{nf, ns, target, c, a, lo, hi};
  precopy(c, cols, t);
  precopy(a, coefs, t);
  for (int32_t k = 0; k < ns; ++k) {
    const int32_t j = cols[nf + k];
    // A negative index stands for no column of the model and gets the range from 0 to infinity. It
    // must be tested before lb and ub are indexed.
    lo[k] = j < 0 ? 0.0 : w->lb[j];
    hi[k] = j < 0 ? PRE_INF : w->ub[j];
  }
  prework(w, 4.0 * static_cast<double>(t) + 4.0 * ns);
  return 0;
}

int prerec21a(ZLVenv *env, prewmodel *w, int32_t row, int32_t j1, int32_t k1, int32_t j2,
              double b, double c, double u, double v, int32_t k2) {
  // Outside full mode the reduction is written as two separate kind-2 records, x_j1 = b x_k1 and
  // x_j2 = c x_k2. The row and the values u and v are not kept.
  if (w->fullmode == 0) {
    prerec *r1 = pushprimal02(env, w, j1, 1, 0.0);
    if (r1 == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    prerec *r2 = pushprimal02(env, w, j2, 1, 0.0);
    if (r2 == nullptr) {
      // Take the first record back: nothing may stay half pushed.
      w->records = r1->next;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Payloads and factors are written only after both pushes have succeeded, so the rollback
    // above has nothing but the list head to restore.
    prek02 *p1 = payload<prek02>(r1);
    p1->cols[0] = k1;
    p1->coefs[0] = b;
    prek02 *p2 = payload<prek02>(r2);
    p2->cols[0] = k2;
    p2->coefs[0] = c;
    widenfactors(w, k1, j1, std::fabs(b));
    widenfactors(w, k2, j2, std::fabs(c));
    w->ndelrows += 1;
    w->ndelcols += 2;
    return 0;
  }
  int64_t units = 0;
  int32_t m[2] = {0, 0};
  const int32_t cols[2] = {j1, j2};
  // Counts the live entries of both columns outside the shared row, so that one pair of arrays can
  // take them all.
  for (int s = 0; s < 2; ++s) {
    const bool several = prelen(w->colcnt[cols[s]]) > 1;
    for (const prenode *e = w->colhead[cols[s]]; e != nullptr; e = e->nextincol) {
      if (several) units += 6;
      if (e->col >= 0 && e->row != row) ++m[s];
    }
  }
  const int64_t total = m[0] + int64_t{m[1]};
  int32_t *rr = nullptr;
  double *rc = nullptr;
  prerec *r = push(env, w, 21, sizeof(prek21), {{&rr, 4 * total}, {&rc, 8 * total}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek21 *p = payload<prek21>(r);
  *p = prek21{row, m[0], m[1], j1, j2, k1, k2, b, c, u, v,
              w->obj[j1], w->obj[j2], w->ub[j1], w->ub[j2], rr, rc};
  // The entries of j1 come first, m[0] of them, and those of j2 follow. With counts 2 and 3, the
  // part for j2 starts at position 2.
  int64_t pos = 0;
  for (int32_t col : cols) {
    for (const prenode *e = w->colhead[col]; e != nullptr; e = e->nextincol) {
      if (e->col < 0 || e->row == row) continue;
      rr[pos] = e->row;
      rc[pos] = e->coef;
      ++pos;
    }
  }
  w->colminmult[k1] = std::min(w->colminmult[k1], w->colminmult[j1] * b);
  w->colmaxmult[k1] = std::max(w->colmaxmult[k1], b * w->colmaxmult[j1]);
  w->colminmult[k2] = std::min(w->colminmult[k2], w->colminmult[j2] * c);
  w->colmaxmult[k2] = std::max(w->colmaxmult[k2], c * w->colmaxmult[j2]);
  prework(w, static_cast<double>(units));
  w->ndelrows += 1;
  w->ndelcols += 2;
  return 0;
}

int prerec22a(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, double m) {
  prerec *r = push(env, w, 22, sizeof(prek22), {});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek22>(r) = prek22{r0, r1, m};
  return 0;
}

int prerec24a(ZLVenv *env, prewmodel *w, int32_t j) {
  int32_t n = 0;
  int64_t nent = 0;
  int64_t units = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    units += 2;
    if (e->col < 0) continue;
    ++n;
    // Unlike in pushrows, the entry of column j is counted and stored too: the record keeps whole
    // rows with their original coefficients, senses and right-hand sides.
    nent += rowlive(w->rowhead[e->row]);
    units += 2;
  }
  int32_t *rowbeg = nullptr;
  int32_t *rows = nullptr;
  char *senses = nullptr;
  double *rhs = nullptr;
  int32_t *cols = nullptr;
  double *coefs = nullptr;
  prerec *r = push(env, w, 24, sizeof(prek24),
                   {{&rowbeg, 4 * (int64_t{n} + 1)},
                    {&rows, 4 * int64_t{n}},
                    {&senses, int64_t{n}},
                    {&rhs, 8 * int64_t{n}},
                    {&cols, 4 * nent},
                    {&coefs, 8 * nent}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  prek24 *p = payload<prek24>(r);
  p->col = j;
  p->lb = w->lb[j];
  p->ub = w->ub[j];
  // A working model without a type array has only continuous columns.
  p->type = w->coltype != nullptr ? w->coltype[j] : 'C';
  p->dualrow = -1;
  p->n = n;
  p->rowbeg = rowbeg;
  p->rows = rows;
  p->senses = senses;
  p->rhs = rhs;
  p->cols = cols;
  p->coefs = coefs;
  int32_t t = 0;
  int64_t pos = 0;
  rowbeg[0] = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    // The original row number is not kept; -1 marks the place as open, like dualrow above.
    rows[t] = -1;
    senses[t] = w->sense[e->row];
    rhs[t] = w->rhs[e->row];
    for (const prenode *q = w->rowhead[e->row]; q != nullptr; q = q->nextinrow) {
      units += 5;
      if (q->col < 0) continue;
      cols[pos] = q->col;
      coefs[pos] = q->coef;
      ++pos;
    }
    ++t;
    rowbeg[t] = static_cast<int32_t>(pos);
    units += 7;
  }
  prework(w, static_cast<double>(units));
  return 0;
}

int prerec25a(ZLVenv *env, prewmodel *w, int32_t seed, const int32_t *cols, int32_t n,
              const int32_t *rowsin, int32_t m, int32_t mode) {
  int64_t nent = 0;
  // Sizes the entry arrays from the live entries of all the listed rows. A row listed twice would
  // be counted and stored twice, so both loops still agree.
  for (int32_t t = 0; t < m; ++t) nent += rowlive(w->rowhead[rowsin[t]]);
  int32_t *c = nullptr;
  int32_t *rows = nullptr;
  int32_t *rowbeg = nullptr;
  int32_t *ecols = nullptr;
  double *ecoefs = nullptr;
  double *rhs = nullptr;
  prerec *r = push(env, w, 25, sizeof(prek25),
                   {{&c, 4 * int64_t{n}},
                    {&rows, 4 * int64_t{m}},
                    {&rowbeg, 4 * (int64_t{m} + 1)},
                    {&ecols, 4 * nent},
                    {&ecoefs, 8 * nent},
                    {&rhs, 8 * int64_t{m}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek25>(r) = prek25{n, c, m, rows, seed, mode, rowbeg, ecols, ecoefs, rhs};
  precopy(c, cols, n);
  int64_t pos = 0;
  int64_t units = 2 * int64_t{m} + (int64_t{n} + m) / 2;
  rowbeg[0] = 0;
  // Stored rows keep the order of rowsin, and row t occupies rowbeg[t] up to rowbeg[t + 1]. The
  // rows must still be linked at this point.
  for (int32_t t = 0; t < m; ++t) {
    rows[t] = rowsin[t];
    rhs[t] = w->rhs[rowsin[t]];
    for (const prenode *q = w->rowhead[rowsin[t]]; q != nullptr; q = q->nextinrow) {
      if (q->col < 0) continue;
      ecols[pos] = q->col;
      ecoefs[pos] = q->coef;
      ++pos;
      units += 3;
    }
    rowbeg[t + 1] = static_cast<int32_t>(pos);
    units += 5;
  }
  prework(w, static_cast<double>(units));
  // Only the m rows are counted as deleted; the n columns in the record are not.
  w->ndelrows += m;
  return 0;
}

int prerec26a(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, const int32_t *opcodes,
              const double *data, const int32_t *parents) {
  int32_t *ops = nullptr;
  double *dat = nullptr;
  int32_t *par = nullptr;
  // The parent array has exactly n elements here, without the closing element that prerec18b adds.
  prerec *r = push(env, w, 26, sizeof(prek26),
                   {{&ops, 4 * int64_t{n}}, {&dat, 8 * int64_t{n}}, {&par, 4 * int64_t{n}}});
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *payload<prek26>(r) = prek26{j, n, ops, dat, par};
  precopy(ops, opcodes, n);
  precopy(dat, data, n);
  precopy(par, parents, n);
  // The uncrush evaluates the expression in buffers of this size.
  w->maxrecpts = std::max(w->maxrecpts, n);
  return 0;
}

}  // namespace zelvon

// Node files: spilling open nodes to disk and reading them back.
#include "mip/node/nodefile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr int32_t MAXDIRS = 1000;
// The header flags a record keeps: the last processing worker and the trimmed flag.
constexpr uint32_t HEADERFLAGS = NODE_NOWORKER | NODE_TRIMMEDFLAG;
constexpr double BATCHBYTES = 4e6;

nodefilefaults faults = {BATCHBYTES, 0, 0, 0, 0, 0};

// Counts one occurrence of an operation with an injected failure; true when it fires.
bool fires(int32_t *countdown) {
  if (*countdown <= 0) return false;
  return --*countdown == 0;
}

size_t packedbytes(int32_t n, int32_t rows) {
  return (static_cast<size_t>(n) + static_cast<size_t>(rows) + 3) / 4;
}

template <typename T>
void put(evec<unsigned char> &b, const T &v) {
  const auto *p = reinterpret_cast<const unsigned char *>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}

template <typename T>
bool get(const unsigned char *&p, const unsigned char *end, T *v) {
  if (static_cast<size_t>(end - p) < sizeof(T)) return false;
  std::memcpy(v, p, sizeof(T));
  p += sizeof(T);
  return true;
}

// Scratch of the flattening: the bounds of the path (from the global bounds down), and marks of
// the sides already written.
struct flatwork {
  evec<double> lb;
  evec<double> ub;
  evec<char> mark;
  // The flattened header of the node being packed: bound changes, zero-fixes, one-fixes.
  evec<nodebdchg> changes;
  evec<int32_t> zeros;
  evec<int32_t> ones;
};

// Bytes of the record's basis: 2 bits per column and 1 bit per stored row, in 32-bit words;
// none without stored rows.
uint64_t basisrecbytes(int32_t ncols, int32_t rows) {
  if (rows <= 0) return 0;
  return 4 * ((2 * static_cast<uint64_t>(ncols) + static_cast<uint64_t>(rows) + 31) / 32);
}

// Record size for the counts: 96 + B + 4 (z + o) + 13 c rounded down to a multiple of 4 (the
// fixed part is 93 bytes, the rest of the 96 is padding the rounding takes back).
uint64_t recsize(int32_t ncols, int32_t rows, uint64_t changes, uint64_t zeros, uint64_t ones) {
  const uint64_t raw = 96 + basisrecbytes(ncols, rows) + 4 * (zeros + ones) + 13 * changes;
  return raw / 4 * 4;
}

constexpr size_t RECFIXED = 93;
constexpr size_t BDCHGBYTES = sizeof(char) + sizeof(int32_t) + sizeof(double);

// The basis in the record's form from the node's 2-bit codes (a row code is 0 basic or 1 not).
void putbasis(evec<unsigned char> &b, const uint8_t *packed, int32_t ncols, int32_t rows) {
  const uint64_t words = basisrecbytes(ncols, rows) / 4;
  const size_t at = b.size();
  b.resize(at + 4 * words, 0);
  evec<uint32_t> w(words, 0, b.get_allocator());
  for (int32_t j = 0; j < ncols; ++j) {
    const uint32_t code = (packed[j >> 2] >> ((j & 3) * 2)) & 3u;
    const uint64_t bit = 2 * static_cast<uint64_t>(j);
    w[bit / 32] |= code << (bit % 32);
  }
  for (int32_t i = 0; i < rows; ++i) {
    const int64_t k = static_cast<int64_t>(ncols) + i;
    const uint32_t code = ((packed[k >> 2] >> ((k & 3) * 2)) & 3u) != 0 ? 1u : 0u;
    const uint64_t bit = 2 * static_cast<uint64_t>(ncols) + static_cast<uint64_t>(i);
    w[bit / 32] |= code << (bit % 32);
  }
  if (words > 0) std::memcpy(b.data() + at, w.data(), 4 * words);
}

// The node's 2-bit codes from the record's basis.
void getbasis(const unsigned char *src, uint8_t *packed, int32_t ncols, int32_t rows) {
  auto bitsat = [src](uint64_t bit, uint32_t width) {
    uint32_t word = 0;
    std::memcpy(&word, src + 4 * (bit / 32), sizeof word);
    return (word >> (bit % 32)) & ((1u << width) - 1);
  };
  std::memset(packed, 0, packedbytes(ncols, rows));
  for (int32_t j = 0; j < ncols; ++j) {
    const uint32_t code = bitsat(2 * static_cast<uint64_t>(j), 2);
    packed[j >> 2] |= static_cast<uint8_t>(code << ((j & 3) * 2));
  }
  for (int32_t i = 0; i < rows; ++i) {
    const int64_t k = static_cast<int64_t>(ncols) + i;
    const uint32_t code = bitsat(2 * static_cast<uint64_t>(ncols) + static_cast<uint64_t>(i), 1);
    packed[k >> 2] |= static_cast<uint8_t>(code << ((k & 3) * 2));
  }
}

// The record of a node: its own data and its bounds where the path tightened them beyond the
// global bounds (the flattened header: the node no longer needs its ancestors). Fixings to 0
// and to 1 go to their own lists.
void packnode(evec<unsigned char> &b, const mipnode *node, const mipsearch *s, flatwork &fw) {
  const int32_t n = s->prob.n;
  const mipnodedata *d = node->data;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  std::copy(glb, glb + n, fw.lb.begin());
  std::copy(gub, gub + n, fw.ub.begin());
  for (const mipnode *p = node; p != nullptr; p = p->parent) nodeapplyhdr(p, fw.lb.data(), fw.ub.data(), nullptr);
  // The columns whose bounds the path moved, each side once.
  fw.changes.clear();
  fw.zeros.clear();
  fw.ones.clear();
  auto emit = [&](char sense, int32_t col, double value) {
    const nodebdchg c{sense, col, value};
    if (nodebdchgiszero(c)) {
      fw.zeros.push_back(col);
    } else if (nodebdchgisone(c)) {
      fw.ones.push_back(col);
    } else {
      fw.changes.push_back(c);
    }
  };
  for (const mipnode *p = node; p != nullptr; p = p->parent) {
    for (int32_t c = 0; c < p->nbdchg; ++c) {
      const int32_t j = p->bdchg[c].col;
      if ((fw.mark[j] & 1) == 0 && fw.lb[j] > glb[j]) {
        emit('>', j, fw.lb[j]);
        fw.mark[j] |= 1;
      }
      if ((fw.mark[j] & 2) == 0 && fw.ub[j] < gub[j]) {
        emit('<', j, fw.ub[j]);
        fw.mark[j] |= 2;
      }
    }
  }
  // Clear the marks for the next node.
  for (const mipnode *p = node; p != nullptr; p = p->parent) {
    for (int32_t c = 0; c < p->nbdchg; ++c) fw.mark[p->bdchg[c].col] = 0;
  }
  const int32_t rows = d->packedbasis != nullptr ? d->basisrows : 0;
  const int32_t nchg = static_cast<int32_t>(fw.changes.size());
  const int32_t nzero = static_cast<int32_t>(fw.zeros.size());
  const int32_t none = static_cast<int32_t>(fw.ones.size());
  const uint64_t size = recsize(n, rows, fw.changes.size(), fw.zeros.size(), fw.ones.size());
  const size_t start = b.size();
  const int32_t index = d->search != nullptr ? d->search->copyindex : s->copyindex;
  put(b, size);
  put(b, index);
  put(b, nzero);
  put(b, none);
  put(b, nchg);
  put(b, node->sequence);
  // An open node has no child headers: the word holds the last worker and the trimmed flag.
  put(b, node->flags & HEADERFLAGS);
  put(b, d->brcol);
  put(b, d->brval);
  put(b, d->brdir);
  put(b, d->key);
  put(b, d->depth);
  put(b, d->status);
  put(b, d->lpval);
  put(b, d->bound);
  put(b, d->estimate);
  put(b, rows);
  if (rows > 0) putbasis(b, d->packedbasis, n, rows);
  for (const nodebdchg &c : fw.changes) {
    put(b, c.sense);
    put(b, c.col);
    put(b, c.value);
  }
  for (int32_t j : fw.zeros) put(b, j);
  for (int32_t j : fw.ones) put(b, j);
  b.resize(start + size, 0);
}

int corrupt(mipsearch *s, const char *what) {
  setmodelerror(s->model, ZLV_ERROR_NODEFILE, 0, "%s", what);
  return ZLV_ERROR_NODEFILE;
}

// The search a record's nodes join: the active search for the main search's index (-1) or
// with the main flag set; otherwise the running search copy of that index. NULL: no such search.
mipsearch *recordsearch(mipsearch *s, int32_t index, int mainflag) {
  mipsearch *active = s->active != nullptr ? s->active : s;
  if (index < 0 || mainflag != 0) return active;
  for (mipsearch *t = active; t != nullptr; t = t->parent) {
    if (t->copyindex == index) return t;
    if (t == s) break;
  }
  return nullptr;
}

// Rebuilds one node from its record; every count and index is checked against the bytes left
// and the sizes of the search the node joins before anything is allocated.
int unpacknode(mipsearch *s, const unsigned char *&p, const unsigned char *end, int mainflag,
               mipnode **out) {
  *out = nullptr;
  const unsigned char *const start = p;
  uint64_t size = 0;
  int32_t index = 0, nzero = 0, none = 0, nchg = 0, brcol = 0, depth = 0, status = 0, rows = 0;
  double sequence = 0, brval = 0, key = 0, lpval = 0, bound = 0, estimate = 0;
  uint32_t flags = 0;
  char brdir = 'N';
  const char *bad = "Unable to extract node data from node file";
  if (!get(p, end, &size) || !get(p, end, &index) || !get(p, end, &nzero) || !get(p, end, &none) ||
      !get(p, end, &nchg) || !get(p, end, &sequence) || !get(p, end, &flags) ||
      !get(p, end, &brcol) || !get(p, end, &brval) || !get(p, end, &brdir) || !get(p, end, &key) ||
      !get(p, end, &depth) || !get(p, end, &status) || !get(p, end, &lpval) ||
      !get(p, end, &bound) || !get(p, end, &estimate) || !get(p, end, &rows)) {
    return corrupt(s, bad);
  }
  if (index < -1 || nzero < 0 || none < 0 || nchg < 0) return corrupt(s, bad);
  mipsearch *t = recordsearch(s, index, mainflag);
  if (t == nullptr) return corrupt(s, bad);
  const int32_t n = t->prob.n;
  const int64_t lprows = static_cast<int64_t>(t->prob.m) + 10000000;
  if (depth < 0 || brcol < -1 || brcol >= n || rows < -1 || rows > lprows || status < NODE_OPEN ||
      status > NODE_UNBOUNDED || std::isnan(bound) || std::isnan(key) ||
      (brdir != '<' && brdir != '>' && brdir != 'N') ||
      !(sequence >= 0.0 && std::isfinite(sequence)) || (flags & ~HEADERFLAGS) != 0) {
    return corrupt(s, bad);
  }
  // The stored size must be the one of the counts, and the record must lie within the batch.
  const uint64_t want = recsize(n, rows, static_cast<uint64_t>(nchg), static_cast<uint64_t>(nzero),
                                static_cast<uint64_t>(none));
  if (size != want || size > static_cast<uint64_t>(end - start)) return corrupt(s, bad);
  const unsigned char *const recend = start + size;
  const uint64_t basisbytes = basisrecbytes(n, rows);
  const unsigned char *basis = p;
  p += basisbytes;
  const unsigned char *chg = p;
  p += BDCHGBYTES * static_cast<uint64_t>(nchg);
  const unsigned char *fix = p;
  p += 4 * (static_cast<uint64_t>(nzero) + static_cast<uint64_t>(none));
  for (const unsigned char *q = p; q < recend; ++q) {
    if (*q != 0) return corrupt(s, bad);
  }
  mipnode *node = nullptr;
  int rc = nodecreate(nullptr, t, &node);
  if (rc != 0) return rc;
  auto fail = [&](int code) {
    nodefreelevel(mipenv(t), node, NODE_GONE);
    return code;
  };
  node->sequence = sequence;
  node->flags = (node->flags & ~HEADERFLAGS) | flags;
  mipnodedata *d = node->data;
  d->depth = depth;
  d->divestart = depth;
  d->status = status;
  d->bound = bound;
  d->estimate = estimate;
  d->key = key;
  d->lpval = lpval;
  d->brval = brval;
  d->brcol = brcol;
  d->brdir = brdir;
  // The record does not say whether fixing over orbits was sound below the node's branchings
  // (it is not below a set or row-pair branching): the restored node does without it.
  d->symphase = 0;
  if (rows > 0) {
    d->packedbasis = static_cast<uint8_t *>(envmalloc(mipenv(t), std::max<size_t>(packedbytes(n, rows), 1)));
    if (d->packedbasis == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
    getbasis(basis, d->packedbasis, n, rows);
    d->basisrows = rows;
  }
  for (int32_t c = 0; c < nchg; ++c) {
    const unsigned char *q = chg + BDCHGBYTES * static_cast<size_t>(c);
    char sense = 0;
    int32_t col = 0;
    double value = 0;
    get(q, recend, &sense);
    get(q, recend, &col);
    get(q, recend, &value);
    if (col < 0 || col >= n || (sense != '<' && sense != '>' && sense != '=') || std::isnan(value)) {
      return fail(corrupt(s, bad));
    }
    rc = nodeaddbdchg(mipenv(t), node, sense, col, value);
    if (rc != 0) return fail(rc);
  }
  for (int32_t k = 0; k < nzero + none; ++k) {
    int32_t col = 0;
    std::memcpy(&col, fix + 4 * static_cast<size_t>(k), sizeof col);
    if (col < 0 || col >= n) return fail(corrupt(s, bad));
    rc = k < nzero ? nodeaddbdchg(mipenv(t), node, '<', col, 0.0)
                   : nodeaddbdchg(mipenv(t), node, '>', col, 1.0);
    if (rc != 0) return fail(rc);
  }
  p = recend;
  *out = node;
  return 0;
}

int packbatch(mipsearch *s, mipnode *const *nodes, int32_t count, evec<unsigned char> &raw) {
  ZLVenv *env = mipenv(s);
  const size_t n = static_cast<size_t>(s->prob.n);
  flatwork fw{evec<double>(n, 0.0, envallocator<double>(env)),
              evec<double>(n, 0.0, envallocator<double>(env)),
              evec<char>(n, 0, envallocator<char>(env)),
              evec<nodebdchg>(envallocator<nodebdchg>(env)),
              evec<int32_t>(envallocator<int32_t>(env)),
              evec<int32_t>(envallocator<int32_t>(env))};
  for (int32_t k = 0; k < count; ++k) packnode(raw, nodes[k], s, fw);
  return 0;
}

int unpackbatch(mipsearch *s, const unsigned char *buf, uint64_t size, int32_t count, int mainflag,
                mipnode **nodes) {
  ZLVenv *env = mipenv(s);
  const unsigned char *p = buf;
  const unsigned char *end = buf + size;
  int rc = 0;
  int32_t made = 0;
  for (; made < count && rc == 0; ++made) {
    rc = unpacknode(s, p, end, mainflag, &nodes[made]);
    if (rc != 0) break;
  }
  if (rc == 0 && p != end) rc = corrupt(s, "Unable to extract node data from node file");
  if (rc != 0) {
    for (int32_t k = 0; k < made; ++k) {
      nodefreelevel(env, nodes[k], NODE_GONE);
      nodes[k] = nullptr;
    }
  }
  return rc;
}

// The private directory under NodefileDir: the first free "zlvnodes%d", made by mkdir itself
// (an existing name is taken, never tested first).
bool makedir(ZLVenv *env, nodequeue *q) {
  const char *base = env->par[P_NodefileDir].s;
  if (fires(&faults.mkdirfail)) return false;
  char path[4096];
  for (int32_t k = 0; k < MAXDIRS; ++k) {
    std::snprintf(path, sizeof path, "%s/zlvnodes%d", base, k);
    if (::mkdir(path, 0700) == 0) {
      const size_t len = std::strlen(path) + 1;
      q->filedir = static_cast<char *>(envmalloc(env, len));
      if (q->filedir == nullptr) {
        ::rmdir(path);
        return false;
      }
      std::memcpy(q->filedir, path, len);
      logmsg(env, "Created node file directory '%s'\n", path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void filename(const nodequeue *q, int32_t number, char *buf, size_t size) {
  std::snprintf(buf, size, "%s/ZLVnodefile%d", q->filedir, number);
}

// Removes a batch's file; a file that cannot be removed is only logged.
void deletefile(ZLVenv *env, const char *path) {
  if (std::remove(path) != 0) logmsg(env, "Could not delete nodefile\n");
}

void stopspilling(mipsearch *s, const char *why) {
  logmsg(mipenv(s), "Warning: %s; open nodes stay in memory\n", why);
  s->main->queue->nofiles = 1;
}

// Writes the bytes to the file; the stream is closed in every case. True when all went well.
bool writefile(const char *path, const unsigned char *data, size_t size) {
  FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = !fires(&faults.writefail) && std::fwrite(data, 1, size, f) == size;
  if (ok) ok = std::fflush(f) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (ok && size > 0 && fires(&faults.corrupt)) {
    f = std::fopen(path, "r+b");
    if (f != nullptr) {
      std::fseek(f, static_cast<long>(size / 2), SEEK_SET);
      std::fputc(static_cast<int>(data[size / 2] ^ 0x5a), f);
      std::fclose(f);
    }
  }
  if (ok && size > 1 && fires(&faults.truncate)) ok = ::truncate(path, static_cast<off_t>(size / 2)) == 0;
  return ok;
}

// Moves one batch of the e worst open nodes to a node file. *written 0 when the batch stayed
// in memory (spilling then stops).
int spillbatch(mipsearch *s, int32_t e, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  char path[4200];
  if (q->filedir == nullptr && !makedir(env, q)) {
    std::snprintf(path, sizeof path, "Unable to create node files in directory '%s'",
                  env->par[P_NodefileDir].s);
    stopspilling(s, path);
    return 0;
  }
  // The e nodes with the largest bounds (ties: the larger node numbers).
  evec<int32_t> order(static_cast<size_t>(q->count), 0, envallocator<int32_t>(env));
  for (int32_t k = 0; k < q->count; ++k) order[k] = k;
  std::nth_element(order.begin(), order.begin() + (e - 1), order.end(), [q](int32_t a, int32_t b) {
    const double ba = q->heap[a]->data->bound;
    const double bb = q->heap[b]->data->bound;
    if (ba != bb) return ba > bb;
    return q->heap[a]->number > q->heap[b]->number;
  });
  order.resize(static_cast<size_t>(e));
  evec<mipnode *> nodes{envallocator<mipnode *>(env)};
  double best = MIP_INF;
  for (int32_t k = 0; k < e; ++k) {
    nodes.push_back(q->heap[order[k]]);
    best = std::min(best, q->heap[order[k]]->data->bound);
  }
  evec<unsigned char> raw{envallocator<unsigned char>(env)};
  int rc = packbatch(s, nodes.data(), e, raw);
  if (rc != 0) return rc;
  uLongf complen = compressBound(static_cast<uLong>(raw.size()));
  evec<unsigned char> comp(static_cast<size_t>(complen), 0, envallocator<unsigned char>(env));
  if (compress2(comp.data(), &complen, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) {
    stopspilling(s, "unable to compress open nodes");
    return 0;
  }
  if (q->nfiles == q->capfiles) {
    const int32_t cap = std::max(8, 2 * q->capfiles);
    auto *grown = static_cast<nodefilerec *>(envrealloc(env, q->files, sizeof(nodefilerec) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    q->files = grown;
    q->capfiles = cap;
  }
  const int32_t number = q->nextfile++;
  filename(q, number, path, sizeof path);
  if (!writefile(path, comp.data(), complen)) {
    std::remove(path);
    char why[4300];
    std::snprintf(why, sizeof why, "Unable to write node file %s", path);
    stopspilling(s, why);
    return 0;
  }
  q->files[q->nfiles++] = nodefilerec{number, e, best, raw.size(), complen};
  // Only now, with the batch on disk, the nodes leave memory: the heap array keeps the other
  // entries in their order and is rebuilt. (Taking entries one by one would move entries
  // between positions still to be taken.)
  evec<char> out(static_cast<size_t>(q->count), 0, envallocator<char>(env));
  for (int32_t k : order) out[k] = 1;
  int32_t keep = 0;
  for (int32_t k = 0; k < q->count; ++k) {
    if (out[k] == 0) q->heap[keep++] = q->heap[k];
  }
  q->count = keep;
  nodequeueheapify(q);
  for (mipnode *node : nodes) {
    q->mem -= nodememsize(node);
    noderelease(env, node, q, NODE_GONE);
  }
  if (work != nullptr) workadd(work, 8.0 * static_cast<double>(raw.size()) * work->rate);
  return 0;
}

int spill(mipsearch *s, double limit, workctr *work) {
  nodequeue *q = s->main->queue;
  while (q->nofiles == 0) {
    // Batches of about batchbytes of node memory; at least 10 nodes stay in memory.
    const double H = q->mem;
    const double K = q->keptmem;
    const double n = q->count;
    double e = H > faults.batchbytes && H + K > limit ? std::trunc(n * faults.batchbytes / H) : 0.0;
    e = std::min(e, 2e9);
    if (n < e + 10) e = 0;
    if (e < 2) break;
    const int32_t files = q->nfiles;
    int rc = spillbatch(s, static_cast<int32_t>(e), work);
    if (rc != 0) return rc;
    if (q->nfiles == files) break;
  }
  return 0;
}

// The nodes of a batch given up: the search's answer is no longer a proof, and their best
// bound stays part of the search's bound.
void batchlost(mipsearch *s, const nodefilerec &rec) {
  s->main->unresolved += rec.count;
  s->main->unresolvedbd = std::min(s->main->unresolvedbd, rec.bestbound);
}

int load(mipsearch *s, int32_t k, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  const nodefilerec rec = q->files[k];
  // The record leaves the list first: a batch that fails to load is not tried again.
  q->files[k] = q->files[--q->nfiles];
  char path[4200];
  filename(q, rec.number, path, sizeof path);
  const double cutoff = mipcutoffval(s);
  if (rec.bestbound >= cutoff) {
    deletefile(env, path);
    return 0;
  }
  char msg[4300];
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr || fires(&faults.readfail)) {
    if (f != nullptr) std::fclose(f);
    std::remove(path);
    batchlost(s, rec);
    std::snprintf(msg, sizeof msg, "Unable to open node file %s for reading", path);
    return corrupt(s, msg);
  }
  evec<unsigned char> comp(static_cast<size_t>(rec.compsize), 0, envallocator<unsigned char>(env));
  bool ok = std::fread(comp.data(), 1, comp.size(), f) == comp.size() && std::fgetc(f) == EOF;
  std::fclose(f);
  deletefile(env, path);
  if (!ok) {
    batchlost(s, rec);
    std::snprintf(msg, sizeof msg, "Unable to read node file %s", path);
    return corrupt(s, msg);
  }
  evec<unsigned char> raw(static_cast<size_t>(rec.rawsize), 0, envallocator<unsigned char>(env));
  uLongf rawlen = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawlen, comp.data(), static_cast<uLong>(comp.size())) != Z_OK ||
      rawlen != raw.size()) {
    batchlost(s, rec);
    return corrupt(s, "Unable to extract node data from node file");
  }
  evec<mipnode *> nodes(static_cast<size_t>(rec.count), nullptr, envallocator<mipnode *>(env));
  int rc = unpackbatch(s, raw.data(), raw.size(), rec.count, 0, nodes.data());
  if (rc != 0) {
    batchlost(s, rec);
    return rc;
  }
  for (size_t c = 0; c < nodes.size(); ++c) {
    if (nodes[c]->data->bound >= cutoff) {
      nodefreelevel(env, nodes[c], NODE_GONE);
      continue;
    }
    rc = nodequeuepush(s, nodes[c]);
    if (rc != 0) {
      for (size_t d = c; d < nodes.size(); ++d) nodefreelevel(env, nodes[d], NODE_GONE);
      batchlost(s, rec);
      return rc;
    }
  }
  if (work != nullptr) workadd(work, 8.0 * static_cast<double>(raw.size()) * work->rate);
  return 0;
}

}  // namespace

int nodefilespill(mipsearch *s, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  const double limit = env->par[P_NodefileStart].d;
  if (q == nullptr || q->nofiles != 0 || limit >= MIP_INF) return 0;
  // Only the user's own search writes node files (not a sub-MIP nor the search of a background
  // job), and only into a directory that is named.
  const char *dir = env->par[P_NodefileDir].s;
  if (env->submiplevel != 0 || s->main->job != nullptr || env->par[P_ZELV_PAR_FEASHELPER].i == -2 ||
      dir == nullptr || dir[0] == '\0') {
    return 0;
  }
  if (q->mem + q->keptmem <= limit * 1e9) return 0;
  try {
    return spill(s, limit * 1e9, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nodefileload(mipsearch *s, int32_t k, workctr *work) {
  try {
    return load(s, k, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nodefilepackbatch(mipsearch *s, mipnode *const *nodes, int32_t count, unsigned char **buf,
                      uint64_t *size) {
  *buf = nullptr;
  *size = 0;
  ZLVenv *env = mipenv(s);
  try {
    evec<unsigned char> raw{envallocator<unsigned char>(env)};
    int rc = packbatch(s, nodes, count, raw);
    if (rc != 0) return rc;
    *buf = static_cast<unsigned char *>(envmalloc(env, std::max<size_t>(raw.size(), 1)));
    if (*buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(*buf, raw.data(), raw.size());
    *size = raw.size();
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int nodefileunpackbatch(mipsearch *s, const unsigned char *buf, uint64_t size, int32_t count,
                        int mainflag, mipnode **nodes) {
  for (int32_t k = 0; k < count; ++k) nodes[k] = nullptr;
  if (count < 0 || (buf == nullptr && size > 0)) return corrupt(s, "Unable to extract node data from node file");
  return unpackbatch(s, buf, size, count, mainflag, nodes);
}

uint64_t nodefilerecsize(const mipnode *node) {
  const mipnodedata *d = node->data;
  const int32_t ncols = d != nullptr && d->search != nullptr ? d->search->prob.n : 0;
  const int32_t rows = d != nullptr && d->packedbasis != nullptr ? d->basisrows : 0;
  const uint64_t zeros = static_cast<uint64_t>(node->nzerofix);
  const uint64_t ones = static_cast<uint64_t>(node->nonefix);
  const uint64_t changes = static_cast<uint64_t>(node->nbdchg) - zeros - ones;
  return recsize(ncols, rows, changes, zeros, ones);
}

void nodefilesetfaults(const nodefilefaults *f) {
  faults = f != nullptr ? *f : nodefilefaults{BATCHBYTES, 0, 0, 0, 0, 0};
  if (!(faults.batchbytes > 0)) faults.batchbytes = BATCHBYTES;
}

void nodefilegetfaults(nodefilefaults *f) { *f = faults; }

double nodefilebestbound(const nodequeue *q, int32_t *best) {
  double b = MIP_INF;
  if (best != nullptr) *best = -1;
  for (int32_t k = 0; q != nullptr && k < q->nfiles; ++k) {
    if (q->files[k].bestbound < b) {
      b = q->files[k].bestbound;
      if (best != nullptr) *best = k;
    }
  }
  return b;
}

double nodefilecount(const nodequeue *q) {
  double c = 0;
  for (int32_t k = 0; q != nullptr && k < q->nfiles; ++k) c += q->files[k].count;
  return c;
}

void nodefileprune(nodequeue *q, double cutoff) {
  char path[4200];
  for (int32_t k = q->nfiles - 1; k >= 0; --k) {
    if (cutoff <= -MIP_INF || q->files[k].bestbound >= cutoff) {
      filename(q, q->files[k].number, path, sizeof path);
      deletefile(q->env, path);
      q->files[k] = q->files[--q->nfiles];
    }
  }
}

void nodefilefreeall(ZLVenv *env, nodequeue *q) {
  char path[4200];
  for (int32_t k = 0; k < q->nfiles; ++k) {
    filename(q, q->files[k].number, path, sizeof path);
    deletefile(env, path);
  }
  q->nfiles = 0;
  envfree(env, q->files);
  q->files = nullptr;
  q->capfiles = 0;
  if (q->filedir != nullptr) {
    ::rmdir(q->filedir);
    envfree(env, q->filedir);
    q->filedir = nullptr;
  }
}

}  // namespace zelvon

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
#include <limits>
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

nodefilefaults faults = {BATCHBYTES, 0, 0, 0, 0, 0, 0};

// Counts one occurrence of an operation with an injected failure; true when it fires.
bool fires(int32_t *countdown) {
  if (*countdown <= 0) return false;
  return --*countdown == 0;
}

template <typename T>
void put(unsigned char *&p, const T &v) {
  std::memcpy(p, &v, sizeof(T));
  p += sizeof(T);
}

template <typename T>
bool get(const unsigned char *&p, const unsigned char *end, T *v) {
  if (static_cast<size_t>(end - p) < sizeof(T)) return false;
  std::memcpy(v, p, sizeof(T));
  p += sizeof(T);
  return true;
}

// Bytes of the record's basis: the node's packed words; none without stored rows.
uint64_t basisrecbytes(int32_t ncols, int32_t rows) {
  if (rows <= 0) return 0;
  return 4 * nodebasiswords(ncols, rows);
}

// Record size for the counts: 96 + B + 4 (z + o) + 13 c rounded down to a multiple of 4 (the
// fixed part is 93 bytes, the rest of the 96 is padding the rounding takes back).
uint64_t recsize(int32_t ncols, int32_t rows, uint64_t changes, uint64_t zeros, uint64_t ones) {
  const uint64_t raw = 96 + basisrecbytes(ncols, rows) + 4 * (zeros + ones) + 13 * changes;
  return raw / 4 * 4;
}

constexpr size_t BDCHGBYTES = sizeof(char) + sizeof(int32_t) + sizeof(double);

// The header lists a record carries: bound changes that are neither zero- nor one-fixes, the
// zero-fixed columns, the one-fixed columns.
struct reclists {
  evec<nodebdchg> changes;
  evec<int32_t> zeros;
  evec<int32_t> ones;
  explicit reclists(ZLVenv *env)
      : changes(envallocator<nodebdchg>(env)), zeros(envallocator<int32_t>(env)), ones(envallocator<int32_t>(env)) {}
  void clear() {
    changes.clear();
    zeros.clear();
    ones.clear();
  }
  void add(const nodebdchg &c) {
    if (nodebdchgiszero(c)) {
      zeros.push_back(c.col);
    } else if (nodebdchgisone(c)) {
      ones.push_back(c.col);
    } else {
      changes.push_back(c);
    }
  }
};

// Scratch of the flattening: the bounds of the path (from the global bounds down), and marks of
// the sides already written.
struct flatwork {
  evec<double> lb;
  evec<double> ub;
  evec<char> mark;
  reclists out;
  flatwork(ZLVenv *env, size_t n)
      : lb(n, 0.0, envallocator<double>(env)),
        ub(n, 0.0, envallocator<double>(env)),
        mark(n, 0, envallocator<char>(env)),
        out(env) {}
};

mipsearch *nodesearch(const mipnode *node, mipsearch *fallback) {
  return node->data != nullptr && node->data->search != nullptr ? node->data->search : fallback;
}

// The flattened lists of a node: the bounds its path (the node and its ancestors) tightened
// beyond the search's current global bounds, each column side once, in the order of the path
// from the node up and within each header in list order. The node no longer needs its
// ancestors with them.
void flattenlists(const mipnode *node, const mipsearch *s, flatwork &fw, workctr *work) {
  const int32_t n = s->prob.n;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  std::copy(glb, glb + n, fw.lb.begin());
  std::copy(gub, gub + n, fw.ub.begin());
  for (const mipnode *p = node; p != nullptr; p = p->parent) nodeapplyhdr(p, fw.lb.data(), fw.ub.data(), work);
  fw.out.clear();
  for (const mipnode *p = node; p != nullptr; p = p->parent) {
    for (int32_t c = 0; c < p->nbdchg; ++c) {
      const int32_t j = p->bdchg[c].col;
      if ((fw.mark[j] & 1) == 0 && fw.lb[j] > glb[j]) {
        fw.out.add(nodebdchg{'>', j, fw.lb[j]});
        fw.mark[j] |= 1;
      }
      if ((fw.mark[j] & 2) == 0 && fw.ub[j] < gub[j]) {
        fw.out.add(nodebdchg{'<', j, fw.ub[j]});
        fw.mark[j] |= 2;
      }
    }
  }
  // Clear the marks for the next node.
  for (const mipnode *p = node; p != nullptr; p = p->parent) {
    for (int32_t c = 0; c < p->nbdchg; ++c) fw.mark[p->bdchg[c].col] = 0;
  }
}

int32_t recrows(const mipnodedata *d) { return d != nullptr && d->packedbasis != nullptr ? d->basisrows : 0; }

// Writes a node's record at dest (its record size, padding zero-filled) with nchg bound changes,
// nzero zero-fixes and none one-fixes that lists(p) writes in that order.
template <typename Lists>
void writerecord(unsigned char *dest, const mipnode *node, const mipsearch *s, int32_t nchg,
                 int32_t nzero, int32_t none, Lists lists) {
  const int32_t n = s->prob.n;
  const mipnodedata *d = node->data;
  const int32_t rows = recrows(d);
  const uint64_t size = recsize(n, rows, static_cast<uint64_t>(nchg), static_cast<uint64_t>(nzero),
                                static_cast<uint64_t>(none));
  const int32_t index = s->copyindex;
  unsigned char *p = dest;
  put(p, size);
  put(p, index);
  put(p, nzero);
  put(p, none);
  put(p, nchg);
  put(p, node->sequence);
  // An open node has no child headers: the word holds the last worker and the trimmed flag.
  put(p, node->flags & HEADERFLAGS);
  put(p, d->brcol);
  put(p, d->brval);
  put(p, d->brdir);
  put(p, d->key);
  put(p, d->depth);
  put(p, d->status);
  put(p, d->lpval);
  put(p, d->bound);
  put(p, d->estimate);
  put(p, rows);
  const uint64_t basisbytes = basisrecbytes(n, rows);
  if (basisbytes > 0) {
    std::memcpy(p, d->packedbasis, basisbytes);
    p += basisbytes;
  }
  lists(p);
  std::memset(p, 0, static_cast<size_t>(dest + size - p));
}

void putchange(unsigned char *&p, const nodebdchg &c) {
  put(p, c.sense);
  put(p, c.col);
  put(p, c.value);
}

void writerecord(unsigned char *dest, const mipnode *node, const mipsearch *s, const reclists &l) {
  writerecord(dest, node, s, static_cast<int32_t>(l.changes.size()), static_cast<int32_t>(l.zeros.size()),
              static_cast<int32_t>(l.ones.size()), [&l](unsigned char *&p) {
                for (const nodebdchg &c : l.changes) putchange(p, c);
                for (int32_t j : l.zeros) put(p, j);
                for (int32_t j : l.ones) put(p, j);
              });
}

uint64_t listsize(const mipsearch *s, const mipnode *node, const reclists &l) {
  return recsize(s->prob.n, recrows(node->data), l.changes.size(), l.zeros.size(), l.ones.size());
}

// 10019 with its message, on the searched model and on the user's model the search serves.
int fileerror(mipsearch *s, const char *what) {
  setmodelerror(s->model, ZLV_ERROR_NODEFILE, 0, "%s", what);
  const ZLVmodel *user = s->main != nullptr ? s->main->unpresolved : nullptr;
  if (user != nullptr && user->env != nullptr && (s->model == nullptr || user->env != s->model->env)) {
    seterror(user->env, ZLV_ERROR_NODEFILE, 0, "%s", what);
  }
  return ZLV_ERROR_NODEFILE;
}

int corrupt(mipsearch *s, const char *what) { return fileerror(s, what); }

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
  // The bits behind the last row of the basis are zero as the packing leaves them.
  if (basisbytes > 0) {
    const uint64_t used = 2 * static_cast<uint64_t>(n) + static_cast<uint64_t>(rows);
    const uint32_t spare = static_cast<uint32_t>(basisbytes * 8 - used);
    uint32_t last = 0;
    std::memcpy(&last, basis + basisbytes - 4, sizeof last);
    if (spare > 0 && (last & ((1u << spare) - 1u)) != 0) return corrupt(s, bad);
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
  if (basisbytes > 0) {
    auto *words = static_cast<uint32_t *>(envmalloc(mipenv(t), static_cast<size_t>(basisbytes)));
    if (words == nullptr) return fail(ZLV_ERROR_OUT_OF_MEMORY);
    std::memcpy(words, basis, static_cast<size_t>(basisbytes));
    d->packedbasis = words;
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

// The records of nodes as they are, each flattened into scratch (the nodes are not changed).
int packbatch(mipsearch *s, mipnode *const *nodes, int32_t count, evec<unsigned char> &raw) {
  ZLVenv *env = mipenv(s);
  flatwork fw(env, static_cast<size_t>(s->prob.n));
  for (int32_t k = 0; k < count; ++k) {
    const mipsearch *t = nodesearch(nodes[k], s);
    flattenlists(nodes[k], t, fw, nullptr);
    const size_t at = raw.size();
    raw.resize(at + static_cast<size_t>(listsize(t, nodes[k], fw.out)), 0);
    writerecord(raw.data() + at, nodes[k], t, fw.out);
  }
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

// The node-file heap of the queue: ordered by each batch's best node bound.
bool heapless(const nodefilerec &a, const nodefilerec &b) { return a.bestbound < b.bestbound; }

void filesiftup(nodefilerec *h, int32_t k) {
  while (k > 0) {
    const int32_t up = (k - 1) / 2;
    // Ties stop the climb.
    if (!heapless(h[k], h[up])) break;
    std::swap(h[k], h[up]);
    k = up;
  }
}

void filesiftdown(nodefilerec *h, int32_t count, int32_t k) {
  for (;;) {
    const int32_t l = 2 * k + 1;
    if (l >= count) break;
    const int32_t r = l + 1;
    // The smaller child; the right one on ties.
    const int32_t c = r < count && !heapless(h[l], h[r]) ? r : l;
    if (!heapless(h[c], h[k])) break;
    std::swap(h[c], h[k]);
    k = c;
  }
}

void fileheapify(nodequeue *q) {
  for (int32_t k = q->nfiles / 2 - 1; k >= 0; --k) filesiftdown(q->files, q->nfiles, k);
}

// Room for one more record in the node-file heap (doubling). 0 or 10001.
int filesroom(ZLVenv *env, nodequeue *q) {
  if (q->nfiles < q->capfiles) return 0;
  if (q->capfiles >= (1 << 29)) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t cap = std::max(50, 2 * q->capfiles);
  auto *grown = static_cast<nodefilerec *>(envrealloc(env, q->files, sizeof(nodefilerec) * static_cast<size_t>(cap)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  q->files = grown;
  q->capfiles = cap;
  return 0;
}

// Takes record k out of the node-file heap.
nodefilerec filetake(nodequeue *q, int32_t k) {
  const nodefilerec rec = q->files[k];
  q->files[k] = q->files[--q->nfiles];
  if (k < q->nfiles) {
    filesiftdown(q->files, q->nfiles, k);
    filesiftup(q->files, k);
  }
  return rec;
}

void filename(const nodequeue *q, int32_t number, char *buf, size_t size) {
  std::snprintf(buf, size, "%s/ZLVnodefile%d", q->filedir, number);
}

// Deletes a batch: its file when one was written (a file that cannot be removed is only
// logged) and the bytes it holds in memory.
void deleterec(ZLVenv *env, const nodequeue *q, nodefilerec &rec) {
  if (rec.number >= 0 && q->filedir != nullptr) {
    char path[4200];
    filename(q, rec.number, path, sizeof path);
    if (std::remove(path) != 0) logmsg(env, "Could not delete nodefile\n");
  }
  envfree(env, rec.data);
  rec.data = nullptr;
}

// The private directory under NodefileDir: the first free "zlvnodes%d", made by mkdir itself
// (a taken name is skipped; the name is never tested first). False when none can be made.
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

// Writes the bytes to the file in one write; the stream is closed in every case. 0, or 1 when
// the file does not open, 2 when the write fails.
int writefile(const char *path, const unsigned char *data, size_t size) {
  FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return 1;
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
  return ok ? 0 : 2;
}

// The stored form of a batch: the zlib stream of the raw bytes (level 1, with header and
// checksum) when it is smaller, else the raw bytes. *out NULL: stored raw.
void deflatebatch(ZLVenv *env, const unsigned char *raw, uint64_t rawsize, unsigned char **out,
                  uint64_t *outsize) {
  *out = nullptr;
  *outsize = 0;
  if (faults.nocompress != 0 || rawsize == 0 || rawsize > 2000000000) return;
  z_stream zs{};
  if (deflateInit(&zs, 1) != Z_OK) return;
  auto *buf = static_cast<unsigned char *>(envmalloc(env, static_cast<size_t>(rawsize)));
  if (buf != nullptr) {
    zs.next_in = const_cast<unsigned char *>(raw);
    zs.avail_in = static_cast<uInt>(rawsize);
    zs.next_out = buf;
    zs.avail_out = static_cast<uInt>(rawsize);
    if (deflate(&zs, Z_FINISH) == Z_STREAM_END) {
      // An exact-size copy; without one the batch stays raw.
      *out = static_cast<unsigned char *>(envmalloc(env, std::max<size_t>(zs.total_out, 1)));
      if (*out != nullptr) {
        std::memcpy(*out, buf, zs.total_out);
        *outsize = zs.total_out;
      }
    }
    envfree(env, buf);
  }
  deflateEnd(&zs);
}

// The raw bytes of a compressed batch; false unless the stream ends exactly with rawsize bytes.
bool inflatebatch(const unsigned char *comp, uint64_t compsize, unsigned char *raw, uint64_t rawsize) {
  if (compsize > 0xffffffffu || rawsize > 0xffffffffu) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<unsigned char *>(comp);
  zs.avail_in = static_cast<uInt>(compsize);
  zs.next_out = raw;
  zs.avail_out = static_cast<uInt>(rawsize);
  const int zr = inflate(&zs, Z_FINISH);
  const bool ok = zr == Z_STREAM_END && zs.total_out == rawsize && zs.avail_in == 0;
  inflateEnd(&zs);
  return ok;
}

uint32_t checksum(const unsigned char *data, uint64_t size) {
  uLong a = adler32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt chunk = static_cast<uInt>(std::min<uint64_t>(size, 1u << 30));
    a = adler32(a, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<uint32_t>(a);
}

int writefailed(mipsearch *s, int code) {
  logmsg(mipenv(s), "ZLVaddnodefile failed, error = %d\n", code);
  return code;
}

// Puts the detached nodes back into the queue after a failure before their records were made.
void putback(mipsearch *s, evec<mipnode *> &nodes) {
  for (mipnode *node : nodes) {
    // The heap held them a moment ago, so it has room for them.
    nodequeuepush(s, node);
  }
  nodes.clear();
}

// Moves one batch of the e worst open nodes out of memory: detached from the queue, flattened,
// packed into one buffer, released, and handed to nodefilewrite.
int spillbatch(mipsearch *s, int32_t e, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  // The batch's record will have its place: no batch is made that could not be kept.
  int rc = filesroom(env, q);
  if (rc != 0) return rc;
  // The e nodes with the largest bounds to the end of the heap array (ties: the larger node
  // numbers), then detached from the end, the last entry first.
  mipnode **heap = q->heap;
  std::nth_element(heap, heap + (q->count - e), heap + q->count, [](const mipnode *a, const mipnode *b) {
    const double ba = a->data->bound;
    const double bb = b->data->bound;
    if (ba != bb) return ba < bb;
    return a->number < b->number;
  });
  evec<mipnode *> nodes{envallocator<mipnode *>(env)};
  nodes.reserve(static_cast<size_t>(e));
  for (int32_t k = 0; k < e; ++k) {
    mipnode *node = heap[--q->count];
    q->mem -= nodememsize(node);
    nodes.push_back(node);
  }
  nodequeueheapify(q);
  uint64_t total = 0;
  for (mipnode *&node : nodes) {
    rc = nodeflatten(&node, work);
    if (rc != 0) {
      putback(s, nodes);
      return rc;
    }
    total += nodefilerecsize(node);
  }
  auto *buf = static_cast<unsigned char *>(envcalloc(env, std::max<size_t>(static_cast<size_t>(total), 1), 1));
  if (buf == nullptr) {
    putback(s, nodes);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  double best = MIP_INF;
  uint64_t at = 0;
  for (mipnode *node : nodes) {
    nodefilepack(node, buf + at);
    at += nodefilerecsize(node);
    best = std::min(best, node->data->bound);
    noderelease(env, node, q, NODE_GONE);
  }
  return nodefilewrite(s, e, total, &buf, best);
}

int spill(mipsearch *s, double limit, workctr *work) {
  nodequeue *q = s->main->queue;
  for (;;) {
    // Batches of about batchbytes of node memory; at least 10 nodes stay in memory.
    const double H = q->mem;
    const double K = q->keptmem;
    const double n = q->count;
    double e = H > faults.batchbytes && H + K > limit ? std::trunc(n * faults.batchbytes / H) : 0.0;
    e = std::min(e, 2e9);
    if (n < e + 10) e = 0;
    if (e < 2) break;
    const int rc = spillbatch(s, static_cast<int32_t>(e), work);
    if (rc != 0) return rc;
  }
  return 0;
}

// The nodes of a batch given up: the search's answer is no longer a proof, and their best
// bound stays part of the search's bound.
void batchlost(mipsearch *s, const nodefilerec &rec) {
  s->main->unresolved += rec.count;
  s->main->unresolvedbd = std::min(s->main->unresolvedbd, rec.bestbound);
}

// The stored bytes of a batch: its own buffer while in memory, else read from its file.
int readstored(mipsearch *s, const nodequeue *q, const nodefilerec &rec, uint64_t stored,
               evec<unsigned char> &bytes) {
  char path[4200];
  char msg[4300];
  filename(q, rec.number, path, sizeof path);
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr || fires(&faults.readfail)) {
    if (f != nullptr) std::fclose(f);
    std::snprintf(msg, sizeof msg, "Unable to open node file %s for reading", path);
    return corrupt(s, msg);
  }
  bytes.resize(static_cast<size_t>(stored));
  const bool ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) {
    std::snprintf(msg, sizeof msg, "Unable to read node file %s", path);
    return corrupt(s, msg);
  }
  return 0;
}

int loadrec(mipsearch *s, nodefilerec &rec, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  const double cutoff = mipcutoffval(s);
  if (rec.bestbound >= cutoff) return 0;
  const uint64_t stored = rec.compsize != 0 ? rec.compsize : rec.rawsize;
  evec<unsigned char> filebytes{envallocator<unsigned char>(env)};
  const unsigned char *bytes = rec.data;
  if (rec.number >= 0) {
    const int rc = readstored(s, q, rec, stored, filebytes);
    if (rc != 0) return rc;
    bytes = filebytes.data();
  }
  const char *bad = "Unable to extract node data from node file";
  // The bytes must be the ones that were stored (zlib checks its own stream again).
  if (bytes == nullptr || checksum(bytes, stored) != rec.check) return corrupt(s, bad);
  evec<unsigned char> inflated{envallocator<unsigned char>(env)};
  const unsigned char *raw = bytes;
  if (rec.compsize != 0) {
    inflated.resize(static_cast<size_t>(rec.rawsize));
    if (!inflatebatch(bytes, rec.compsize, inflated.data(), rec.rawsize)) return corrupt(s, bad);
    raw = inflated.data();
    evec<unsigned char>().swap(filebytes);
  }
  evec<mipnode *> nodes(static_cast<size_t>(rec.count), nullptr, envallocator<mipnode *>(env));
  int rc = unpackbatch(s, raw, rec.rawsize, rec.count, 0, nodes.data());
  if (rc != 0) return rc;
  for (size_t c = 0; c < nodes.size(); ++c) {
    if (nodes[c]->data->bound >= cutoff) {
      noderelease(env, nodes[c], nullptr, NODE_GONE);
      continue;
    }
    rc = nodequeuepush(s, nodes[c]);
    if (rc != 0) {
      for (size_t d = c; d < nodes.size(); ++d) noderelease(env, nodes[d], nullptr, NODE_GONE);
      return rc;
    }
  }
  if (work != nullptr) workadd(work, 8.0 * static_cast<double>(rec.rawsize) * work->rate);
  return 0;
}

int load(mipsearch *s, int32_t k, workctr *work) {
  nodequeue *q = s->main->queue;
  if (k < 0 || k >= q->nfiles) return 0;
  // The record leaves the heap first: a batch that fails to load is not tried again.
  nodefilerec rec = filetake(q, k);
  int rc = 0;
  try {
    rc = loadrec(s, rec, work);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) batchlost(s, rec);
  deleterec(mipenv(s), q, rec);
  return rc;
}

}  // namespace

int nodeflatten(mipnode **nodeP, workctr *work) {
  mipnode *node = *nodeP;
  mipsearch *s = node->data != nullptr ? node->data->search : nullptr;
  if (s == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  try {
    flatwork fw(env, static_cast<size_t>(s->prob.n));
    flattenlists(node, s, fw, work);
    const reclists &l = fw.out;
    const size_t count = l.changes.size() + l.zeros.size() + l.ones.size();
    if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return ZLV_ERROR_OUT_OF_MEMORY;
    nodebdchg *block = nullptr;
    if (count > 0) {
      block = static_cast<nodebdchg *>(envmalloc(env, sizeof(nodebdchg) * count));
      // The node keeps its old header when the new one cannot be had.
      if (block == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    size_t at = 0;
    for (const nodebdchg &c : l.changes) block[at++] = c;
    for (int32_t j : l.zeros) block[at++] = nodebdchg{'<', j, 0.0};
    for (int32_t j : l.ones) block[at++] = nodebdchg{'>', j, 1.0};
    envfree(env, node->bdchg);
    node->bdchg = block;
    node->nbdchg = static_cast<int32_t>(count);
    node->capbdchg = static_cast<int32_t>(count);
    node->nzerofix = static_cast<int32_t>(l.zeros.size());
    node->nonefix = static_cast<int32_t>(l.ones.size());
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

void nodefilepack(const mipnode *node, unsigned char *dest) {
  const int32_t fixes = node->nzerofix + node->nonefix;
  writerecord(dest, node, node->data->search, node->nbdchg - fixes, node->nzerofix, node->nonefix,
              [node](unsigned char *&p) {
                for (int32_t k = 0; k < node->nbdchg; ++k) {
                  if (!nodebdchgisfix(node->bdchg[k])) putchange(p, node->bdchg[k]);
                }
                for (int32_t k = 0; k < node->nbdchg; ++k) {
                  if (nodebdchgiszero(node->bdchg[k])) put(p, node->bdchg[k].col);
                }
                for (int32_t k = 0; k < node->nbdchg; ++k) {
                  if (nodebdchgisone(node->bdchg[k])) put(p, node->bdchg[k].col);
                }
              });
}

int nodefilewrite(mipsearch *s, int32_t count, uint64_t rawsize, unsigned char **bufP, double best) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  unsigned char *buf = *bufP;
  *bufP = nullptr;
  if (filesroom(env, q) != 0) {
    envfree(env, buf);
    return writefailed(s, ZLV_ERROR_OUT_OF_MEMORY);
  }
  nodefilerec rec{-1, count, best, rawsize, 0, 0, buf};
  // Compressed where that makes the batch smaller.
  unsigned char *comp = nullptr;
  uint64_t compsize = 0;
  deflatebatch(env, buf, rawsize, &comp, &compsize);
  if (comp != nullptr) {
    envfree(env, buf);
    rec.data = comp;
    rec.compsize = compsize;
  }
  const uint64_t stored = rec.compsize != 0 ? rec.compsize : rec.rawsize;
  rec.check = checksum(rec.data, stored);
  // Without files the batch stays in memory. A batch that cannot be written stays there too,
  // with its record in the heap, and the failure ends the search.
  int rc = 0;
  if (q->nofiles == 0) {
    if (q->filedir == nullptr && !makedir(env, q)) {
      char msg[4300];
      std::snprintf(msg, sizeof msg, "Unable to create node files in directory '%s'", env->par[P_NodefileDir].s);
      rc = fileerror(s, msg);
    } else {
      const int32_t number = q->nextfile++;
      char path[4200];
      filename(q, number, path, sizeof path);
      const int wr = writefile(path, rec.data, static_cast<size_t>(stored));
      if (wr == 0) {
        rec.number = number;
        envfree(env, rec.data);
        rec.data = nullptr;
      } else {
        std::remove(path);
        char msg[4300];
        if (wr == 1) {
          std::snprintf(msg, sizeof msg, "Unable to open node file %s for writing", path);
        } else {
          std::snprintf(msg, sizeof msg, "Unable to write node file %s", path);
        }
        rc = fileerror(s, msg);
      }
    }
  }
  const int32_t at = q->nfiles++;
  q->files[at] = rec;
  filesiftup(q->files, at);
  return rc != 0 ? writefailed(s, rc) : 0;
}

int nodefilespill(mipsearch *s, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  const double limit = env->par[P_NodefileStart].d;
  if (q == nullptr || limit >= MIP_INF) return 0;
  // Only the user's own search moves nodes out of memory (not a sub-MIP nor the search of a
  // background job), and only with a directory named for the files.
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

int nodefileload(mipsearch *s, int32_t k, workctr *work) { return load(s, k, work); }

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
  try {
    return unpackbatch(s, buf, size, count, mainflag, nodes);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

uint64_t nodefilerecsize(const mipnode *node) {
  const mipnodedata *d = node->data;
  const int32_t ncols = d != nullptr && d->search != nullptr ? d->search->prob.n : 0;
  const int32_t rows = recrows(d);
  const uint64_t zeros = static_cast<uint64_t>(node->nzerofix);
  const uint64_t ones = static_cast<uint64_t>(node->nonefix);
  const uint64_t changes = static_cast<uint64_t>(node->nbdchg) - zeros - ones;
  return recsize(ncols, rows, changes, zeros, ones);
}

void nodefilesetfaults(const nodefilefaults *f) {
  faults = f != nullptr ? *f : nodefilefaults{BATCHBYTES, 0, 0, 0, 0, 0, 0};
  if (!(faults.batchbytes > 0)) faults.batchbytes = BATCHBYTES;
}

void nodefilegetfaults(nodefilefaults *f) { *f = faults; }

double nodefilebestbound(const nodequeue *q, int32_t *best) {
  if (best != nullptr) *best = -1;
  if (q == nullptr || q->nfiles == 0) return MIP_INF;
  if (best != nullptr) *best = 0;
  return q->files[0].bestbound;
}

double nodefilecount(const nodequeue *q) {
  double c = 0;
  for (int32_t k = 0; q != nullptr && k < q->nfiles; ++k) c += q->files[k].count;
  return c;
}

void nodefileprune(nodequeue *q, double cutoff) {
  int32_t keep = 0;
  for (int32_t k = 0; k < q->nfiles; ++k) {
    if (cutoff > -MIP_INF && q->files[k].bestbound < cutoff) {
      q->files[keep++] = q->files[k];
    } else {
      deleterec(q->env, q, q->files[k]);
    }
  }
  q->nfiles = keep;
  fileheapify(q);
}

void nodefilefreeall(ZLVenv *env, nodequeue *q) {
  for (int32_t k = 0; k < q->nfiles; ++k) deleterec(env, q, q->files[k]);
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

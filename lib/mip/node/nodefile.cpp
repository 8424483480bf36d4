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

#include "env/params.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodequeue.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr int32_t MAXDIRS = 1000;
constexpr uint32_t RECMAGIC = 0x4e4f4445u;  // marks the start of every node record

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

// The record of a node: its own data and every bound change on its path from the root.
void packnode(evec<unsigned char> &b, const mipnode *node, int32_t n) {
  const mipnodedata *d = node->data;
  put(b, RECMAGIC);
  put(b, d->depth);
  put(b, d->status);
  put(b, d->bound);
  put(b, d->estimate);
  put(b, d->lpval);
  put(b, d->parentlpval);
  put(b, d->brval);
  put(b, d->brcol);
  put(b, d->brdir);
  const int32_t rows = d->packedbasis != nullptr ? d->basisrows : -1;
  put(b, rows);
  int32_t changes = 0;
  for (const mipnode *p = node; p != nullptr; p = p->parent) changes += p->nbdchg;
  put(b, changes);
  if (rows >= 0) b.insert(b.end(), d->packedbasis, d->packedbasis + packedbytes(n, rows));
  // Root first, so that applying the changes in order rebuilds the node's bounds.
  evec<const mipnode *> path{b.get_allocator()};
  for (const mipnode *p = node; p != nullptr; p = p->parent) path.push_back(p);
  for (size_t k = path.size(); k-- > 0;) {
    for (int32_t c = 0; c < path[k]->nbdchg; ++c) {
      const nodebdchg &e = path[k]->bdchg[c];
      put(b, e.sense);
      put(b, e.col);
      put(b, e.value);
    }
  }
}

int corrupt(mipsearch *s, const char *what) {
  setmodelerror(s->model, ZLV_ERROR_NODEFILE, 0, "Invalid node file: %s", what);
  return ZLV_ERROR_NODEFILE;
}

// Rebuilds one node from its record; every count and index is checked first.
int unpacknode(mipsearch *s, const unsigned char *&p, const unsigned char *end, mipnode **out) {
  *out = nullptr;
  const int32_t n = s->prob.n;
  uint32_t magic = 0;
  int32_t depth = 0, status = 0, brcol = 0, rows = 0, changes = 0;
  double bound = 0, estimate = 0, lpval = 0, parentlpval = 0, brval = 0;
  char brdir = 'N';
  if (!get(p, end, &magic) || magic != RECMAGIC || !get(p, end, &depth) || !get(p, end, &status) ||
      !get(p, end, &bound) || !get(p, end, &estimate) || !get(p, end, &lpval) ||
      !get(p, end, &parentlpval) || !get(p, end, &brval) || !get(p, end, &brcol) ||
      !get(p, end, &brdir) || !get(p, end, &rows) || !get(p, end, &changes)) {
    return corrupt(s, "truncated record");
  }
  const int64_t lprows = static_cast<int64_t>(s->prob.m) + 10000000;
  if (depth < 0 || brcol < -1 || brcol >= n || rows < -1 || rows > lprows || changes < 0 ||
      std::isnan(bound) || (brdir != '<' && brdir != '>' && brdir != 'N')) {
    return corrupt(s, "bad record fields");
  }
  const size_t basisbytes = rows >= 0 ? packedbytes(n, rows) : 0;
  const size_t entry = sizeof(char) + sizeof(int32_t) + sizeof(double);
  if (static_cast<size_t>(end - p) < basisbytes ||
      static_cast<size_t>(end - p - static_cast<ptrdiff_t>(basisbytes)) / entry < static_cast<size_t>(changes)) {
    return corrupt(s, "record longer than the batch");
  }
  mipnode *node = nullptr;
  int rc = nodecreate(nullptr, s, &node);
  if (rc != 0) return rc;
  mipnodedata *d = node->data;
  d->depth = depth;
  d->divestart = depth;
  d->status = NODE_OPEN;
  d->bound = bound;
  d->estimate = estimate;
  d->lpval = lpval;
  d->parentlpval = parentlpval;
  d->brval = brval;
  d->brcol = brcol;
  d->brdir = brdir;
  if (rows >= 0) {
    d->packedbasis = static_cast<uint8_t *>(envmalloc(mipenv(s), std::max<size_t>(basisbytes, 1)));
    if (d->packedbasis == nullptr) {
      nodefreelevel(mipenv(s), node, NODE_GONE);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(d->packedbasis, p, basisbytes);
    d->basisrows = rows;
    p += basisbytes;
  }
  for (int32_t c = 0; c < changes; ++c) {
    char sense = 0;
    int32_t col = 0;
    double value = 0;
    get(p, end, &sense);
    get(p, end, &col);
    get(p, end, &value);
    if (col < 0 || col >= n || (sense != '<' && sense != '>' && sense != '=') || std::isnan(value)) {
      nodefreelevel(mipenv(s), node, NODE_GONE);
      return corrupt(s, "bad bound change");
    }
    rc = nodeaddbdchg(mipenv(s), node, sense, col, value);
    if (rc != 0) {
      nodefreelevel(mipenv(s), node, NODE_GONE);
      return rc;
    }
  }
  *out = node;
  return 0;
}

// The private directory under NodefileDir: the first free "zlvnodes%d", made by mkdir itself
// (an existing name is taken, never tested first).
bool makedir(ZLVenv *env, nodequeue *q) {
  const char *base = env->par[P_NodefileDir].s != nullptr ? env->par[P_NodefileDir].s : ".";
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
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void filename(const nodequeue *q, int32_t number, char *buf, size_t size) {
  std::snprintf(buf, size, "%s/ZLVnodefile%d", q->filedir, number);
}

void stopspilling(mipsearch *s, const char *why) {
  logmsg(mipenv(s), "Warning: %s; open nodes stay in memory\n", why);
  s->main->queue->nofiles = 1;
}

int spill(mipsearch *s, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  if (q->filedir == nullptr && !makedir(env, q)) {
    stopspilling(s, "unable to create a node file directory");
    return 0;
  }
  // The worse half of the heap, by bound.
  evec<int32_t> order(static_cast<size_t>(q->count), 0, envallocator<int32_t>(env));
  for (int32_t k = 0; k < q->count; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [q](int32_t a, int32_t b) {
    const double ba = q->heap[a]->data->bound;
    const double bb = q->heap[b]->data->bound;
    if (ba != bb) return ba > bb;
    return q->heap[a]->number > q->heap[b]->number;
  });
  const int32_t take = std::max(1, q->count / 2);
  evec<mipnode *> nodes{envallocator<mipnode *>(env)};
  for (int32_t k = 0; k < take; ++k) nodes.push_back(q->heap[order[k]]);
  evec<unsigned char> raw{envallocator<unsigned char>(env)};
  double best = MIP_INF;
  for (mipnode *node : nodes) {
    packnode(raw, node, s->prob.n);
    best = std::min(best, node->data->bound);
  }
  uLongf complen = compressBound(static_cast<uLong>(raw.size()));
  evec<unsigned char> comp(static_cast<size_t>(complen), 0, envallocator<unsigned char>(env));
  if (compress2(comp.data(), &complen, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) {
    stopspilling(s, "unable to compress open nodes");
    return 0;
  }
  const int32_t number = q->nextfile++;
  char path[4200];
  filename(q, number, path, sizeof path);
  FILE *f = std::fopen(path, "wb");
  bool ok = f != nullptr;
  if (ok) ok = std::fwrite(comp.data(), 1, complen, f) == complen;
  if (ok) ok = std::fflush(f) == 0;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::remove(path);
    stopspilling(s, "unable to write a node file");
    return 0;
  }
  if (q->nfiles == q->capfiles) {
    const int32_t cap = std::max(8, 2 * q->capfiles);
    auto *grown = static_cast<nodefilerec *>(envrealloc(env, q->files, sizeof(nodefilerec) * static_cast<size_t>(cap)));
    if (grown == nullptr) {
      std::remove(path);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    q->files = grown;
    q->capfiles = cap;
  }
  q->files[q->nfiles++] = nodefilerec{number, take, best, raw.size(), complen};
  // Only now, with the batch on disk, the nodes leave memory.
  std::sort(order.begin(), order.begin() + take, [](int32_t a, int32_t b) { return a > b; });
  for (int32_t k = 0; k < take; ++k) {
    mipnode *node = nodequeuetake(q, order[k]);
    noderelease(env, node, q, NODE_GONE);
  }
  if (work != nullptr) workadd(work, 8.0 * static_cast<double>(raw.size()) * work->rate);
  return 0;
}

int load(mipsearch *s, int32_t k, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  const nodefilerec rec = q->files[k];
  // The record leaves the list first: a batch that fails to load is not tried again.
  q->files[k] = q->files[--q->nfiles];
  char path[4200];
  filename(q, rec.number, path, sizeof path);
  evec<unsigned char> comp(static_cast<size_t>(rec.compsize), 0, envallocator<unsigned char>(env));
  FILE *f = std::fopen(path, "rb");
  bool ok = f != nullptr && std::fread(comp.data(), 1, comp.size(), f) == comp.size();
  if (ok) ok = std::fgetc(f) == EOF;
  if (f != nullptr) std::fclose(f);
  std::remove(path);
  s->main->unresolved += rec.count;  // until the batch is back
  if (!ok) return corrupt(s, "unable to read a node file");
  evec<unsigned char> raw(static_cast<size_t>(rec.rawsize), 0, envallocator<unsigned char>(env));
  uLongf rawlen = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawlen, comp.data(), static_cast<uLong>(comp.size())) != Z_OK ||
      rawlen != raw.size()) {
    return corrupt(s, "damaged compressed data");
  }
  const unsigned char *p = raw.data();
  const unsigned char *end = raw.data() + raw.size();
  evec<mipnode *> nodes{envallocator<mipnode *>(env)};
  int rc = 0;
  for (int32_t c = 0; c < rec.count && rc == 0; ++c) {
    mipnode *node = nullptr;
    rc = unpacknode(s, p, end, &node);
    if (rc == 0) nodes.push_back(node);
  }
  if (rc == 0 && p != end) rc = corrupt(s, "trailing bytes");
  if (rc != 0) {
    for (mipnode *node : nodes) nodefreelevel(env, node, NODE_GONE);
    return rc;
  }
  for (size_t c = 0; c < nodes.size(); ++c) {
    rc = nodequeuepush(s, nodes[c]);
    if (rc != 0) {
      for (size_t d = c; d < nodes.size(); ++d) nodefreelevel(env, nodes[d], NODE_GONE);
      return rc;
    }
  }
  s->main->unresolved -= rec.count;
  if (work != nullptr) workadd(work, 8.0 * static_cast<double>(raw.size()) * work->rate);
  return 0;
}

}  // namespace

int nodefilespill(mipsearch *s, workctr *work) {
  nodequeue *q = s->main->queue;
  ZLVenv *env = mipenv(s);
  const double limit = env->par[P_NodefileStart].d;
  if (q == nullptr || q->nofiles != 0 || limit >= MIP_INF || q->count < 2) return 0;
  if (q->mem <= limit * 1e9) return 0;
  try {
    return spill(s, work);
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
      std::remove(path);
      q->files[k] = q->files[--q->nfiles];
    }
  }
}

void nodefilefreeall(ZLVenv *env, nodequeue *q) {
  char path[4200];
  for (int32_t k = 0; k < q->nfiles; ++k) {
    filename(q, q->files[k].number, path, sizeof path);
    std::remove(path);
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

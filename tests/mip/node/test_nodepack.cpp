// Transform images: the image size of every record kind, pack / unpack / pack giving the same
// bytes, rebuilt transforms that uncrush, bound and crush exactly as the originals (hand-built
// and presolved from MIPLIB and Netlib models), transforms holding a record without an image
// refused by pack, and damaged images (truncated, resized, wrong counts, kinds and indices)
// rejected with 10019, nothing left behind, also when memory runs out mid-way.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "env/envlife/envlife.h"
#include "mip/node/nodepack.h"
#include "miptest.h"
#include "model/model.h"
#include "presolve/core/prerec.h"
#include "presolve/presolve.h"
#include "runtime/arena.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

using bytes = std::vector<unsigned char>;

bytes packed(const pretrans *t) {
  const uint64_t size = nodepacksize(t);
  EXPECT_GT(size, 0u);
  bytes image(size);
  EXPECT_EQ(nodepack(t, image.data()), 0);
  return image;
}

// A transform rebuilt from an image, freed with the test.
struct rebuilt {
  ZLVenv *env;
  pretrans *t = nullptr;
  int rc;
  rebuilt(ZLVenv *e, const bytes &image) : env(e) {
    // An exactly sized copy, so that a read past the end is a read past the allocation.
    auto *copy = static_cast<unsigned char *>(std::malloc(image.empty() ? 1 : image.size()));
    if (!image.empty()) std::memcpy(copy, image.data(), image.size());
    rc = nodeunpack(env, copy, image.size(), &t);
    std::free(copy);
  }
  ~rebuilt() { pretransfree(env, &t); }
};

template <class T>
void putat(bytes &image, size_t at, T value) {
  ASSERT_LE(at + sizeof(T), image.size());
  std::memcpy(image.data() + at, &value, sizeof(T));
}

// A transform made by hand: n working columns of which the first k are kept (the others set by
// records), m rows of which the first r are kept; records pushed oldest first.
class handtrans {
 public:
  handtrans(ZLVenv *env, int32_t n, int32_t m, int32_t k = 4, int32_t r = 2) : env_(env) {
    t = static_cast<pretrans *>(envcalloc(env, 1, sizeof(pretrans)));
    t->result = 0;
    t->modelcols = n;
    t->modelrows = m;
    t->workcols = n;
    t->workrows = m;
    t->precols = t->crushcols = t->keptcols = k;
    t->prerows = r;
    t->nrecs = -1;
    t->objcon = 1.25;
    t->infbound = 1e30;
    t->complete = 1;
    t->colmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (n + 1)));
    t->rowmap = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (m + 1)));
    for (int32_t j = 0; j < n; ++j) t->colmap[j] = j < k ? j : -1;
    for (int32_t i = 0; i < m; ++i) t->rowmap[i] = i < r ? i : -1;
    t->recarena = arenacreate(env, 4096);
  }
  ~handtrans() { pretransfree(env_, &t); }
  handtrans(const handtrans &) = delete;
  handtrans &operator=(const handtrans &) = delete;

  template <class P>
  P *push(int32_t kind, std::initializer_list<prerecarray> arrays = {}) {
    prerec *r = prerecpush(env_, t->recarena, &t->records, kind, sizeof(P), arrays.begin(),
                           static_cast<int>(arrays.size()));
    EXPECT_NE(r, nullptr);
    return static_cast<P *>(r->payload);
  }

  pretrans *t = nullptr;

 private:
  ZLVenv *env_;
};

template <class T>
void fill(T *a, std::initializer_list<T> v) {
  std::copy(v.begin(), v.end(), a);
}

// One record of each kind that has an image, over 8 columns (0..3 kept) and 4 rows, pushed
// through the push routine with arrays of the given counts; the image bytes each takes by the
// layout's size rule.
struct kindcase {
  const char *name;
  int32_t kind;
  uint64_t bytes;
  std::function<void(handtrans &)> push;
};

const std::vector<kindcase> &kindcases() {
  static const std::vector<kindcase> cases = {
      {"fixed column", 1, 16,
       [](handtrans &h) { *h.push<prek01>(1) = prek01{4, 0, 2.5, 0, 0, 0, nullptr, nullptr}; }},
      {"substitution", 2, 20 + 12 * 3,
       [](handtrans &h) {
         int32_t *cols = nullptr;
         double *coefs = nullptr;
         auto *p = h.push<prek02>(2, {{&cols, 12}, {&coefs, 24}});
         fill(cols, {0, 1, 3});
         fill(coefs, {2.0, -1.0, 0.5});
         *p = prek02{5, 0, -1, 1.0, 1.0, 0.0, 3, cols, coefs, 0, nullptr, nullptr};
       }},
      {"column from rows, two rows", 3, 32 + 16 * 2 + 12 * 3,
       [](handtrans &h) {
         int32_t *rowbeg = nullptr, *rows = nullptr, *cols = nullptr;
         double *coefs = nullptr, *rconst = nullptr;
         auto *p = h.push<prek03>(
             3, {{&rowbeg, 12}, {&rows, 8}, {&cols, 12}, {&coefs, 24}, {&rconst, 16}});
         fill(rowbeg, {0, 2, 3});
         fill(rows, {0, 1});
         fill(cols, {0, 1, 2});
         fill(coefs, {1.0, -2.0, 0.5});
         fill(rconst, {3.0, -1.0});
         *p = prek03{6, 1, 4.0, 2, rowbeg, rows, cols, coefs, rconst};
       }},
      {"column from rows, no row", 3, 32,
       [](handtrans &h) {
         int32_t *rowbeg = nullptr;
         auto *p = h.push<prek03>(3, {{&rowbeg, 4}});
         rowbeg[0] = 0;
         *p = prek03{6, 0, 7.5, 0, rowbeg, nullptr, nullptr, nullptr, nullptr};
       }},
      {"merged pair", 4, 56,
       [](handtrans &h) { *h.push<prek04>(4) = prek04{0, 7, -1.0, 0.0, 5.0, 3.0, 2.0, 1}; }},
      {"shift and scale", 9, 24,
       [](handtrans &h) {
         *h.push<prek09>(9) = prek09{1, 1.5, -2.0};
       }},
      {"two-column affine", 10, 36,
       [](handtrans &h) {
         *h.push<prek10>(10) = prek10{2, 3, 1.0, 2.0, 0.5};
       }},
      {"free column singleton", 11, 20,
       [](handtrans &h) {
         *h.push<prek11>(11) = prek11{1, 5, 3.0};
       }},
      {"semi-continuous indicator", 13, 12,
       [](handtrans &h) {
         *h.push<prek13>(13) = prek13{3, 2};
       }},
      {"range row", 14, 44 + 12 * 2,
       [](handtrans &h) {
         int32_t *cols = nullptr;
         double *coefs = nullptr;
         auto *p = h.push<prek14>(14, {{&cols, 8}, {&coefs, 16}});
         fill(cols, {0, 2});
         fill(coefs, {1.0, 4.0});
         *p = prek14{0, 1, 0, 2, 1.5, 2.5, 0.25, cols, coefs};
       }},
      {"slack column", 15, 20 + 12 * 2,
       [](handtrans &h) {
         int32_t *cols = nullptr;
         double *coefs = nullptr;
         auto *p = h.push<prek15>(15, {{&cols, 8}, {&coefs, 16}});
         fill(cols, {1, 2});
         fill(coefs, {1.0, 1.0});
         *p = prek15{3, 6.0, 2, cols, coefs};
       }},
      {"quadratic definition", 16, 24 + 12 * 2 + 16 * 1,
       [](handtrans &h) {
         int32_t *lcols = nullptr, *qa = nullptr, *qb = nullptr;
         double *lcoefs = nullptr, *qcoefs = nullptr;
         auto *p =
             h.push<prek16>(16, {{&lcols, 8}, {&lcoefs, 16}, {&qa, 4}, {&qb, 4}, {&qcoefs, 8}});
         fill(lcols, {0, 1});
         fill(lcoefs, {1.0, -1.0});
         fill(qa, {2});
         fill(qb, {3});
         fill(qcoefs, {0.5});
         *p = prek16{7, 2, 1, 0.75, lcols, lcoefs, qa, qb, qcoefs};
       }},
      {"complementary pair", 17, 12,
       [](handtrans &h) {
         *h.push<prek17>(17) = prek17{0, 1};
       }},
      {"function of rows", 18, 32 + 16 * 2 + 12 * 2,
       [](handtrans &h) {
         int32_t *rowbeg = nullptr, *rows = nullptr, *cols = nullptr;
         double *coefs = nullptr, *rconst = nullptr;
         auto *p = h.push<prek03>(
             18, {{&rowbeg, 12}, {&rows, 8}, {&cols, 8}, {&coefs, 16}, {&rconst, 16}});
         fill(rowbeg, {0, 1, 2});
         fill(rows, {-1, -1});
         fill(cols, {0, 1});
         fill(coefs, {1.0, 2.0});
         fill(rconst, {0.0, 0.0});
         *p = prek03{6, 4 | (1 << 3), 0.0, 2, rowbeg, rows, cols, coefs, rconst};
       }},
      {"symmetric group", 19, 12 + 4 * 2,
       [](handtrans &h) {
         int32_t *cols = nullptr;
         auto *p = h.push<prek19>(19, {{&cols, 8}});
         fill(cols, {1, 2});
         *p = prek19{0, 2, cols};
       }},
      {"covering fill", 20, 20 + 12 * 1 + 28 * 2,
       [](handtrans &h) {
         int32_t *cols = nullptr;
         double *coefs = nullptr, *lo = nullptr, *hi = nullptr;
         auto *p = h.push<prek20>(20, {{&cols, 12}, {&coefs, 24}, {&lo, 16}, {&hi, 16}});
         fill(cols, {0, 5, -1});
         fill(coefs, {1.0, 2.0, 1.0});
         fill(lo, {0.0, 0.0});
         fill(hi, {4.0, 1e100});
         *p = prek20{1, 2, 6.0, cols, coefs, lo, hi};
       }},
      {"complement", 23, 12,
       [](handtrans &h) {
         *h.push<prek23>(23) = prek23{0, 4};
       }},
      {"column from its rows' bounds", 24, 37 + 13 * 2 + 12 * 3,
       [](handtrans &h) {
         int32_t *rowbeg = nullptr, *rows = nullptr, *cols = nullptr;
         char *senses = nullptr;
         double *rhs = nullptr, *coefs = nullptr;
         auto *p = h.push<prek24>(
             24, {{&rowbeg, 12}, {&rows, 8}, {&senses, 2}, {&rhs, 16}, {&cols, 12}, {&coefs, 24}});
         fill(rowbeg, {0, 2, 3});
         fill(rows, {-1, -1});
         fill(senses, {'<', '='});
         fill(rhs, {4.0, 2.0});
         fill(cols, {7, 0, 7});
         fill(coefs, {1.0, 1.0, 2.0});
         *p = prek24{7, 0.0, 10.0, 'I', -1, 0.0, 2, rowbeg, rows, senses, rhs, cols, coefs};
       }},
      {"parity or switch", 25, 28 + 4 * 2 + 16 * 1 + 12 * 2,
       [](handtrans &h) {
         int32_t *cols = nullptr, *rows = nullptr, *rowbeg = nullptr, *ecols = nullptr;
         double *ecoefs = nullptr, *rhs = nullptr;
         auto *p = h.push<prek25>(
             25, {{&cols, 8}, {&rows, 4}, {&rowbeg, 8}, {&ecols, 8}, {&ecoefs, 16}, {&rhs, 8}});
         fill(cols, {4, 1});
         fill(rows, {0});
         fill(rowbeg, {0, 2});
         fill(ecols, {4, 1});
         fill(ecoefs, {1.0, 1.0});
         fill(rhs, {1.0});
         *p = prek25{2, cols, 1, rows, 1, 0, rowbeg, ecols, ecoefs, rhs};
       }},
      {"expression column", 26, 12 + 16 * 3,
       [](handtrans &h) {
         int32_t *ops = nullptr, *parents = nullptr;
         double *data = nullptr;
         auto *p = h.push<prek26>(26, {{&ops, 12}, {&data, 24}, {&parents, 12}});
         fill(ops, {1, 2, 3});
         fill(data, {0.5, 1.5, 2.5});
         fill(parents, {-1, 0, 0});
         *p = prek26{4, 3, ops, data, parents};
       }},
  };
  return cases;
}

// Points of the presolved space from its bounds (or [-5, 5] where a side is infinite).
std::vector<std::vector<double>> presolvedpoints(const pretrans *t, const ZLVmodel *presolved,
                                                 unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int32_t k = std::max(t->precols, 1);
  std::vector<std::vector<double>> points;
  for (int s = 0; s < 3; ++s) {
    std::vector<double> y(k, 0.0);
    for (int32_t j = 0; j < t->precols; ++j) {
      double lo = -5.0, hi = 5.0;
      if (presolved != nullptr && j < presolved->data->numvars) {
        lo = std::max(presolved->data->lb[j], -5.0);
        hi = std::min(presolved->data->ub[j], std::max(lo, 5.0));
      }
      y[j] = s == 0 ? lo : s == 1 ? hi : lo + (hi - lo) * u(rng);
    }
    points.push_back(y);
  }
  return points;
}

// The rebuilt transform maps points and bounds back, and crushes, to the same bits as the
// original.
void expectsamemapping(ZLVenv *env, pretrans *orig, pretrans *copy, const ZLVmodel *presolved,
                       const std::string &what) {
  const int32_t n = orig->workcols;
  ASSERT_EQ(copy->workcols, n);
  for (const std::vector<double> &y : presolvedpoints(orig, presolved, 7)) {
    std::vector<double> a(std::max(n, 1)), b(std::max(n, 1));
    ASSERT_EQ(preuncrushx(env, orig, y.data(), a.data(), n), 0) << what;
    ASSERT_EQ(preuncrushx(env, copy, y.data(), b.data(), n), 0) << what;
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(double) * n)) << what << ": uncrushed x";
    // The uncrushed point crushes back the same way through both.
    const int32_t cc = std::max(orig->crushcols, 1);
    std::vector<double> ca(cc), cb(cc);
    int ia = -1, ib = -1;
    ASSERT_EQ(precrushsol(env, orig, nullptr, const_cast<ZLVmodel *>(presolved), a.data(),
                          ca.data(), &ia, 0, nullptr),
              0)
        << what;
    ASSERT_EQ(precrushsol(env, copy, nullptr, const_cast<ZLVmodel *>(presolved), a.data(),
                          cb.data(), &ib, 0, nullptr),
              0)
        << what;
    EXPECT_EQ(ia, ib) << what;
    EXPECT_EQ(0, std::memcmp(ca.data(), cb.data(), sizeof(double) * orig->crushcols))
        << what << ": crushed point";
  }
  const int32_t k = std::max(orig->precols, 1);
  std::vector<double> plb(k, -1.0), pub(k, 3.0);
  std::vector<double> la(std::max(n, 1)), ua(std::max(n, 1)), lb(std::max(n, 1)),
      ub(std::max(n, 1));
  ASSERT_EQ(preuncrushbnd(env, orig, plb.data(), pub.data(), la.data(), ua.data(), n), 0);
  ASSERT_EQ(preuncrushbnd(env, copy, plb.data(), pub.data(), lb.data(), ub.data(), n), 0);
  EXPECT_EQ(0, std::memcmp(la.data(), lb.data(), sizeof(double) * n)) << what << ": lower";
  EXPECT_EQ(0, std::memcmp(ua.data(), ub.data(), sizeof(double) * n)) << what << ": upper";
}

class NodePack : public miptest::MipEnv {};

TEST_F(NodePack, TransformWithoutRecordsOrOptionalMaps) {
  handtrans h(env, 5, 3);
  const bytes image = packed(h.t);
  ASSERT_EQ(image.size(), 140u + 4 * (3 + 5));
  uint64_t stated = 0;
  std::memcpy(&stated, image.data(), 8);
  EXPECT_EQ(stated, image.size());
  rebuilt r(env, image);
  ASSERT_EQ(r.rc, 0);
  ASSERT_NE(r.t, nullptr);
  EXPECT_EQ(r.t->records, nullptr);
  EXPECT_EQ(r.t->nrecs, 0);  // counted afresh
  EXPECT_EQ(r.t->indexed, 1);
  EXPECT_EQ(r.t->workcols, 5);
  EXPECT_EQ(r.t->workrows, 3);
  EXPECT_EQ(r.t->precols, 4);
  EXPECT_EQ(r.t->prerows, 2);
  EXPECT_EQ(r.t->objcon, 1.25);
  EXPECT_EQ(r.t->infbound, 1e30);
  for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(r.t->colmap[j], h.t->colmap[j]);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(r.t->rowmap[i], h.t->rowmap[i]);
  // Once indexed like a published transform, the source and the copy give the same image.
  ASSERT_EQ(pretransprepare(env, h.t), 0);
  EXPECT_EQ(packed(h.t), packed(r.t));
}

TEST_F(NodePack, EveryKindWithAnImageTravelsAlone) {
  for (const kindcase &c : kindcases()) {
    SCOPED_TRACE(c.name);
    handtrans h(env, 8, 4);
    c.push(h);
    EXPECT_EQ(nodepacksize(h.t), 140u + 4 * (8 + 4) + c.bytes);
    ASSERT_EQ(pretransprepare(env, h.t), 0);
    const bytes image = packed(h.t);
    EXPECT_EQ(image.size(), 140u + 4 * (8 + 4) + 4 * 4 + 4 * 8 + c.bytes);
    rebuilt r(env, image);
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.t, nullptr);
    ASSERT_NE(r.t->records, nullptr);
    EXPECT_EQ(r.t->records->kind, c.kind);
    EXPECT_EQ(r.t->records->next, nullptr);
    EXPECT_EQ(packed(r.t), image);
    expectsamemapping(env, h.t, r.t, nullptr, c.name);
  }
}

// All kinds on one list: the order survives (the image holds the oldest first, our list the
// newest first), and the fields a layout moves come back in place.
TEST_F(NodePack, AllKindsOnOneListKeepOrderAndFields) {
  handtrans h(env, 8, 4);
  for (const kindcase &c : kindcases()) c.push(h);
  ASSERT_EQ(pretransprepare(env, h.t), 0);
  const bytes image = packed(h.t);
  rebuilt r(env, image);
  ASSERT_EQ(r.rc, 0);
  ASSERT_NE(r.t, nullptr);
  EXPECT_EQ(r.t->nrecs, static_cast<int32_t>(kindcases().size()));
  const prerec *a = h.t->records;
  const prerec *b = r.t->records;
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    EXPECT_EQ(a->kind, b->kind);
    if (a->kind == 14) {
      // The image carries rhs1 and ratio swapped; both are back in their places.
      const auto *p = static_cast<const prek14 *>(b->payload);
      EXPECT_EQ(p->rhs0, 1.5);
      EXPECT_EQ(p->rhs1, 2.5);
      EXPECT_EQ(p->ratio, 0.25);
    }
    if (a->kind == 3 && static_cast<const prek03 *>(a->payload)->n == 0) {
      // A kind-3 record without rows still carries its one-entry start array.
      const auto *p = static_cast<const prek03 *>(b->payload);
      ASSERT_NE(p->rowbeg, nullptr);
      EXPECT_EQ(p->rowbeg[0], 0);
      EXPECT_EQ(p->start, 7.5);
    }
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // The complement flag follows the kind-23 record; crush reads it.
  EXPECT_EQ(r.t->complement, 1);
  EXPECT_EQ(packed(r.t), image);
  expectsamemapping(env, h.t, r.t, nullptr, "all kinds");
}

// Kinds without an image (and a kind-18 record holding an expression) make the transform
// unpackable: no size, 10024 from pack, and the buffer untouched.
TEST_F(NodePack, RecordWithoutAnImageIsRefused) {
  struct refused {
    const char *name;
    std::function<void(handtrans &)> push;
  };
  const std::vector<refused> cases = {
      {"kind 5",
       [](handtrans &h) {
         *h.push<prek05>(5) = prek05{0, 1, 2.0};
       }},
      {"kind 6", [](handtrans &h) { h.push<prek06>(6)->k = 1; }},
      {"kind 7", [](handtrans &h) { h.push<prek07>(7)->col = 1; }},
      {"kind 8", [](handtrans &h) { h.push<prek08>(8)->row = 1; }},
      {"kind 12", [](handtrans &h) { h.push<prek12>(12)->col = 1; }},
      {"kind 21", [](handtrans &h) { h.push<prek21>(21)->row = 1; }},
      {"kind 22",
       [](handtrans &h) {
         *h.push<prek22>(22) = prek22{0, 1, 2.0};
       }},
      {"kind 18 expression",
       [](handtrans &h) {
         int32_t *par = nullptr;
         auto *p = h.push<prek18nl>(18, {{&par, 4}});
         par[0] = 0;
         *p = prek18nl{5, 6, 0.0, 0, par, nullptr, nullptr};
       }},
  };
  for (const refused &c : cases) {
    SCOPED_TRACE(c.name);
    handtrans h(env, 8, 4);
    kindcases()[0].push(h);
    c.push(h);
    kindcases()[1].push(h);
    EXPECT_EQ(nodepacksize(h.t), 0u);
    bytes buf(4096, 0xAB);
    EXPECT_EQ(nodepack(h.t, buf.data()), ZLV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(buf, bytes(4096, 0xAB));
  }
  EXPECT_EQ(nodepacksize(nullptr), 0u);
  unsigned char one = 0;
  EXPECT_EQ(nodepack(nullptr, &one), ZLV_ERROR_NULL_ARGUMENT);
}

// Presolves the model (the main driver, or the LP presolve with its full records) and checks
// its transform: a transform holding a record without an image is refused by pack; any other
// travels, and the copy maps points, bounds and crushes exactly as the original. Adds the kinds
// of a transform that travelled; false when presolve left no transform.
bool checkpresolved(ZLVmodel *m, bool lppresolve, const std::string &what,
                    std::set<int32_t> *kinds) {
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  const int rc =
      lppresolve ? prelp(m, &work, &status, 0) : prepresolve(m, 1, nullptr, &work, &status);
  EXPECT_EQ(rc, 0);
  if (rc != 0 || status != 0 || m->pretrans == nullptr) return false;
  pretrans *t = m->pretrans;
  bool imageable = true;
  std::set<int32_t> here;
  for (const prerec *r = t->records; r != nullptr; r = r->next) {
    here.insert(r->kind);
    const int32_t k = r->kind;
    if (k == 5 || k == 6 || k == 7 || k == 8 || k == 12 || k == 21 || k == 22 || prerec18nl(r)) {
      imageable = false;
    }
  }
  std::string list;
  for (int32_t k : here) list += " " + std::to_string(k);
  std::printf("  %-34s records %d, kinds%s%s\n", what.c_str(), t->nrecs, list.c_str(),
              imageable ? "" : " (refused)");
  if (!imageable) {
    EXPECT_EQ(nodepacksize(t), 0u);
    std::vector<unsigned char> buf(64);
    EXPECT_EQ(nodepack(t, buf.data()), ZLV_ERROR_NOT_SUPPORTED);
    return true;
  }
  kinds->insert(here.begin(), here.end());
  const bytes image = packed(t);
  rebuilt r(ZLVgetenv(m), image);
  EXPECT_EQ(r.rc, 0);
  if (r.t == nullptr) return true;
  EXPECT_EQ(packed(r.t), image);
  EXPECT_EQ(r.t->nrecs, t->nrecs);
  expectsamemapping(ZLVgetenv(m), t, r.t, m->presolved, what);
  return true;
}

// Small models whose presolve leaves records beyond fixings and substitutions.
struct fixture {
  const char *name;
  miptest::mipdef def;
};

std::vector<fixture> fixtures() {
  std::vector<fixture> f;
  {
    // A free column without cost whose rows all go slack when it moves down: it leaves with
    // its rows and is set from them afterwards.
    miptest::mipdef d;
    d.addcol(0.0, -1e100, 1e100, 'C');
    d.addcol(-1.0, 0.0, 5.0, 'I');
    d.addcol(-2.0, 0.0, 4.0, 'I');
    d.addcol(1.0, 0.0, 3.0, 'C');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {3, -1.0}}, '<', 3.0});
    d.rows.push_back({{{0, 2.0}, {2, -1.0}, {3, 1.0}}, '<', 2.0});
    d.rows.push_back({{{1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 6.0});
    f.push_back({"free column leaving with its rows", d});
  }
  {
    // Even parity over three binaries and a fourth in the last row.
    miptest::mipdef d;
    for (double c : {-3.0, -1.0, 0.0, 1.0}) d.addcol(c, 0.0, 1.0, 'B');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 2.0});
    d.rows.push_back({{{0, 1.0}, {1, -1.0}, {2, -1.0}}, '<', 0.0});
    d.rows.push_back({{{0, -1.0}, {1, 1.0}, {2, -1.0}}, '<', 0.0});
    d.rows.push_back({{{0, -1.0}, {1, -1.0}, {2, 1.0}}, '<', 0.0});
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {3, 1.0}}, '<', 1.0});
    f.push_back({"parity system", d});
  }
  {
    // A semi-continuous column in [2, 10] that stays.
    miptest::mipdef d;
    d.addcol(-1.0, 2.0, 10.0, 'S');
    d.addcol(-3.0, 0.0, 1.0, 'B');
    d.addcol(-2.0, 0.0, 6.0, 'I');
    d.rows.push_back({{{0, 1.0}, {1, 4.0}, {2, 1.0}}, '<', 9.5});
    d.rows.push_back({{{0, 1.0}, {2, -1.0}}, '<', 4.5});
    f.push_back({"semi-continuous column", d});
  }
  {
    // General integers with shifted bounds, a doubleton equality and a fixed column.
    miptest::mipdef d;
    d.addcol(1.0, 3.0, 9.0, 'I');
    d.addcol(2.0, -4.0, 4.0, 'I');
    d.addcol(-1.0, 0.0, 7.0, 'C');
    d.addcol(1.0, 2.0, 2.0, 'C');
    d.rows.push_back({{{0, 1.0}, {1, 2.0}}, '=', 5.0});
    d.rows.push_back({{{0, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 12.0});
    d.rows.push_back({{{1, 1.0}, {2, -1.0}}, '>', -6.0});
    f.push_back({"shifted integers and a doubleton", d});
  }
  return f;
}

// Real transforms: presolved MIPLIB and Netlib models and small fixtures. Across the table
// several record kinds travel.
TEST_F(NodePack, PresolvedModelsTravelWithTheirRecords) {
  struct realcase {
    const char *set;
    const char *name;
    bool lppresolve;
  };
  const std::vector<realcase> cases = {
      {"miplib", "p0033", false},  {"miplib", "p0201", false},    {"miplib", "egout", false},
      {"miplib", "flugpl", false}, {"miplib", "bell5", false},    {"miplib", "gesa2", false},
      {"miplib", "mas74", false},  {"miplib", "enigma", false},   {"miplib", "blend2", false},
      {"netlib", "afiro", false},  {"netlib", "adlittle", false}, {"netlib", "afiro", true},
      {"netlib", "blend", true},
  };
  std::set<int32_t> kinds;
  int travelled = 0;
  for (const realcase &c : cases) {
    const std::string what = std::string(c.name) + (c.lppresolve ? " (LP presolve)" : "");
    SCOPED_TRACE(what);
    const std::string path =
        std::string(ZELVON_SHARED_MODELS_DIR) + "/" + c.set + "/" + c.name + ".mps.gz";
    if (!std::filesystem::exists(path)) continue;
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, path.c_str(), &m), 0);
    models.push_back(m);
    travelled += checkpresolved(m, c.lppresolve, what, &kinds) ? 1 : 0;
  }
  for (const fixture &f : fixtures()) {
    SCOPED_TRACE(f.name);
    EXPECT_TRUE(checkpresolved(build(f.def), false, f.name, &kinds));
  }
  std::string list;
  for (int32_t k : kinds) list += " " + std::to_string(k);
  std::printf("  kinds that travelled:%s\n", list.c_str());
  EXPECT_GE(kinds.size(), 5u);
}

// A small image whose layout the damage table addresses: 4 columns (3 kept), 2 rows, no
// optional maps, and records of kinds 1, 2 (two entries), 3 (one row of two entries) and 11.
struct damagebase {
  static constexpr size_t kHeaderEnd = 164;  // 140 + 4 * (2 + 4)
  static constexpr size_t kRec1 = kHeaderEnd;
  static constexpr size_t kRec2 = kRec1 + 16;
  static constexpr size_t kRec3 = kRec2 + 20 + 24;
  static constexpr size_t kRec11 = kRec3 + 32 + 16 + 24;
  static constexpr size_t kEnd = kRec11 + 20;

  static bytes make(ZLVenv *env) {
    handtrans h(env, 4, 2, 3, 2);
    *h.push<prek01>(1) = prek01{3, 0, 1.0, 0, 0, 0, nullptr, nullptr};
    int32_t *cols = nullptr;
    double *coefs = nullptr;
    auto *p2 = h.push<prek02>(2, {{&cols, 8}, {&coefs, 16}});
    fill(cols, {0, 1});
    fill(coefs, {1.0, 1.0});
    *p2 = prek02{3, 0, -1, 0.0, 1.0, 0.0, 2, cols, coefs, 0, nullptr, nullptr};
    int32_t *rowbeg = nullptr, *rows = nullptr, *rcols = nullptr;
    double *rcoefs = nullptr, *rconst = nullptr;
    auto *p3 =
        h.push<prek03>(3, {{&rowbeg, 8}, {&rows, 4}, {&rcols, 8}, {&rcoefs, 16}, {&rconst, 8}});
    fill(rowbeg, {0, 2});
    fill(rows, {1});
    fill(rcols, {0, 2});
    fill(rcoefs, {1.0, -1.0});
    fill(rconst, {2.0});
    *p3 = prek03{3, 1, 0.0, 1, rowbeg, rows, rcols, rcoefs, rconst};
    *h.push<prek11>(11) = prek11{1, 2, 1.0};
    bytes image = packed(h.t);
    // The records counted, as in the image of an indexed transform.
    putat(image, 144, int32_t{4});
    return image;
  }
};

TEST_F(NodePack, DamagedImagesAreRejected) {
  const bytes base = damagebase::make(env);
  ASSERT_EQ(base.size(), damagebase::kEnd);
  {
    rebuilt sound(env, base);
    ASSERT_EQ(sound.rc, 0);
  }
  using D = damagebase;
  struct damage {
    const char *name;
    std::function<void(bytes &)> apply;
  };
  auto i32at = [](size_t at, int32_t v) { return [=](bytes &b) { putat(b, at, v); }; };
  auto u64at = [](size_t at, uint64_t v) { return [=](bytes &b) { putat(b, at, v); }; };
  const std::vector<damage> cases = {
      {"size field one more", u64at(0, D::kEnd + 1)},
      {"size field one less", u64at(0, D::kEnd - 1)},
      {"size field zero", u64at(0, 0)},
      {"size field huge", u64at(0, ~uint64_t{0})},
      {"trailing byte counted",
       [](bytes &b) {
         b.push_back(0);
         putat(b, 0, uint64_t{b.size()});
       }},
      {"trailing byte not counted", [](bytes &b) { b.push_back(0); }},
      {"column count huge", i32at(20, INT_MAX)},
      {"column count negative", i32at(20, -1)},
      {"row count huge", i32at(24, INT_MAX)},
      {"row count negative", i32at(24, -4)},
      {"presolved columns below the column map", i32at(28, 1)},
      {"presolved columns negative", i32at(28, -1)},
      {"crush columns above the presolved ones", i32at(8 + 4 * 13, 99)},
      // The crush writes range column p at keptcols + p: both counts must stay within the
      // presolved columns, or the sum overflows into a write before the output.
      {"kept columns above the presolved ones", i32at(8 + 4 * 12, INT_MAX - 1)},
      {"range columns above the presolved ones", i32at(8 + 4 * 17, INT_MAX)},
      {"range columns negative", i32at(8 + 4 * 17, -1)},
      {"row map entry out of range", i32at(112, 50)},
      {"column map entry out of range", i32at(120, 3)},
      {"column map row mark out of range", i32at(120, -3 - 2)},
      {"inverse map flag 2", i32at(136, 2)},
      {"inverse map flag set without the map", i32at(136, 1)},
      {"per-column map flag -1", i32at(140, -1)},
      {"record count negative", i32at(144, -7)},
      {"record count above the records", i32at(144, 5)},
      {"record count below the records", i32at(144, 3)},
      {"kind 0", i32at(D::kRec1, 0)},
      {"kind 27", i32at(D::kRec1, 27)},
      {"kind -1", i32at(D::kRec1, -1)},
      {"kind 5 (no image)", i32at(D::kRec1, 5)},
      {"kind 12 (no image)", i32at(D::kRec1, 12)},
      {"kind 21 (no image)", i32at(D::kRec1, 21)},
      {"kind 22 (no image)", i32at(D::kRec11, 22)},
      {"fixed column out of range", i32at(D::kRec1 + 4, 4)},
      {"fixed column negative", i32at(D::kRec1 + 4, -1)},
      {"substitution count negative", i32at(D::kRec2 + 4, -1)},
      {"substitution count huge", i32at(D::kRec2 + 4, INT_MAX)},
      {"substitution count one more", i32at(D::kRec2 + 4, 3)},
      {"substitution entry out of range", i32at(D::kRec2 + 20, 4)},
      {"row-form count huge", i32at(D::kRec3 + 4, INT_MAX)},
      {"row-form entry count negative", i32at(D::kRec3 + 8, -1)},
      {"row-form entry count huge", i32at(D::kRec3 + 8, INT_MAX)},
      {"row-form start array not from 0", i32at(D::kRec3 + 40, 1)},
      {"row-form start array past its count", i32at(D::kRec3 + 44, 3)},
      {"row-form row out of range", i32at(D::kRec3 + 28, 2)},
      {"row-form entry column out of range", i32at(D::kRec3 + 52, 4)},
      {"row form read as an expression",
       [](bytes &b) {
         putat(b, D::kRec3, int32_t{18});
         putat(b, D::kRec3 + 16, int32_t{6});
       }},
      {"singleton row out of range", i32at(D::kRec11 + 4, 2)},
      {"singleton column out of range", i32at(D::kRec11 + 8, 4)},
  };
  for (const damage &c : cases) {
    SCOPED_TRACE(c.name);
    bytes image = base;
    c.apply(image);
    if (HasFatalFailure()) return;
    rebuilt r(env, image);
    EXPECT_EQ(r.rc, ZLV_ERROR_NODEFILE);
    EXPECT_EQ(r.t, nullptr);
    EXPECT_NE(std::string(ZLVgeterrormsg(env)).find("Invalid presolve transform image"),
              std::string::npos);
  }
  // Cut at every length: with the size field left as it was, and with it saying the cut length.
  for (size_t len = 0; len < base.size(); ++len) {
    SCOPED_TRACE("cut at " + std::to_string(len));
    bytes cut(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(len));
    rebuilt stale(env, cut);
    EXPECT_EQ(stale.rc, ZLV_ERROR_NODEFILE);
    EXPECT_EQ(stale.t, nullptr);
    if (len >= 8) {
      putat(cut, 0, uint64_t{len});
      rebuilt resized(env, cut);
      EXPECT_EQ(resized.rc, ZLV_ERROR_NODEFILE);
      EXPECT_EQ(resized.t, nullptr);
    }
  }
  pretrans *t = reinterpret_cast<pretrans *>(1);
  EXPECT_EQ(nodeunpack(env, nullptr, 0, &t), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(nodeunpack(env, base.data(), base.size(), nullptr), ZLV_ERROR_NULL_ARGUMENT);
}

// Every single byte changed, one at a time, in a small image and in one with every kind and
// both optional maps: the reader either rejects the image, or rebuilds a transform that packs
// again and through which points and bounds map back and crush without a read out of range
// (the memory checkers watch these).
TEST_F(NodePack, EveryByteChangedGivesAWorkingTransformOrAnError) {
  std::vector<bytes> bases = {damagebase::make(env)};
  {
    handtrans h(env, 8, 4);
    for (const kindcase &c : kindcases()) c.push(h);
    ASSERT_EQ(pretransprepare(env, h.t), 0);
    bases.push_back(packed(h.t));
  }
  int rebuiltcount = 0;
  for (const bytes &base : bases) {
    for (size_t at = 0; at < base.size(); ++at) {
      for (unsigned char mask : {0x01, 0x80, 0xFF}) {
        bytes image = base;
        image[at] ^= mask;
        rebuilt r(env, image);
        if (r.rc != 0) {
          EXPECT_EQ(r.rc, ZLV_ERROR_NODEFILE) << "byte " << at;
          EXPECT_EQ(r.t, nullptr);
          continue;
        }
        ASSERT_NE(r.t, nullptr);
        ++rebuiltcount;
        rebuilt again(env, packed(r.t));
        EXPECT_EQ(again.rc, 0) << "byte " << at;
        const pretrans *t = r.t;
        std::vector<double> y(std::max(t->precols, 1), 0.5);
        std::vector<double> x(std::max(t->workcols, 1)), lo(x.size()), hi(x.size());
        std::vector<double> out(std::max(t->crushcols, 1));
        int incomplete = 0;
        EXPECT_EQ(preuncrushx(env, t, y.data(), x.data(), t->workcols), 0);
        EXPECT_EQ(preuncrushbnd(env, t, y.data(), y.data(), lo.data(), hi.data(), t->workcols), 0);
        // Crush reads the model's own columns among the working ones.
        std::vector<double> xin(std::max(std::min(t->modelcols, t->workcols), 1), 0.5);
        EXPECT_EQ(precrushsol(env, r.t, nullptr, nullptr, xin.data(), out.data(), &incomplete, 0,
                              nullptr),
                  0);
      }
    }
  }
  // Changes of values (doubles, marks) leave sound images: some were rebuilt.
  EXPECT_GT(rebuiltcount, 0);
}

// Allocations that fail one by one: 10001, no transform, and the environment's counted memory
// back where it was.
struct failing {
  static inline int64_t failat = -1;
  static inline int64_t count = 0;
  static inline bool hit = false;
  static bool fail() {
    if (failat >= 0 && ++count == failat) {
      hit = true;
      return true;
    }
    return false;
  }
  static void *alloc(size_t n, void *) { return fail() ? nullptr : std::malloc(n); }
  static void *calloc(size_t c, size_t n, void *) { return fail() ? nullptr : std::calloc(c, n); }
  static void *realloc(void *p, size_t n, void *) { return fail() ? nullptr : std::realloc(p, n); }
  static void release(void *p, void *) { std::free(p); }
};

TEST(NodePackMemory, AllocationFailureLeavesNothing) {
  ZLVenv *fenv = nullptr;
  ASSERT_EQ(envcreate(&fenv, 0, ENV_VERSIONCODE, nullptr, failing::alloc, failing::calloc,
                      failing::realloc, failing::release, nullptr, nullptr, nullptr),
            0);
  ZLVsetintparam(fenv, "OutputFlag", 0);
  ASSERT_EQ(ZLVstartenv(fenv), 0);
  bytes image;
  {
    handtrans h(fenv, 8, 4);
    for (const kindcase &c : kindcases()) c.push(h);
    ASSERT_EQ(pretransprepare(fenv, h.t), 0);
    image = packed(h.t);
  }
  auto counted = [&] {
    memusageflush(fenv, threadmemrec(fenv));
    return fenv->master->mem.inuse;
  };
  const int64_t before = counted();
  int64_t k = 1;
  for (; k < 100000; ++k) {
    failing::count = 0;
    failing::hit = false;
    failing::failat = k;
    pretrans *t = nullptr;
    const int rc = nodeunpack(fenv, image.data(), image.size(), &t);
    failing::failat = -1;
    if (!failing::hit) {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(t, nullptr);
      pretransfree(fenv, &t);
      break;
    }
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(t, nullptr) << "allocation " << k;
    EXPECT_EQ(counted(), before) << "allocation " << k;
  }
  EXPECT_GT(k, 3);
  EXPECT_EQ(counted(), before);
  ZLVfreeenv(fenv);
}

}  // namespace

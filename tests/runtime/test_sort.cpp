// The sort family against a reference that follows the partition and Shell-sort procedure step
// by step on an index vector, so that the exact order of equal keys is checked, not only the
// order of the keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Reference: sorts positions by the comparison values, recursing on both parts.
template <class V>
class refsort {
 public:
  refsort(std::vector<V> vals, bool desc, int64_t cutoff)
      : v_(std::move(vals)), at_(v_.size()), desc_(desc), cutoff_(cutoff) {
    std::iota(at_.begin(), at_.end(), int64_t{0});
  }
  void quick(int64_t lo, int64_t hi, int depth) {
    if (depth > 49 || hi - lo < cutoff_) {
      shell(lo, hi);
      return;
    }
    V three[3] = {key(lo), key(lo + (hi - lo) / 2), key(hi - 1)};
    std::sort(three, three + 3, [&](const V &x, const V &y) { return before(x, y); });
    const V p = three[1];
    int64_t i = lo;
    while (i < hi && before(key(i), p)) ++i;
    int64_t lt = hi, gt = hi;
    if (i < hi) {
      lt = i;
      while (i < gt) {
        if (before(key(i), p)) {
          std::swap(at_[i++], at_[lt++]);
        } else if (key(i) == p) {
          ++i;
        } else {
          while (gt - 1 > i && before(p, key(gt - 1))) --gt;
          if (gt - 1 == i) {
            gt = i;
            break;
          }
          int64_t g = gt - 1;
          if (before(key(g), p)) {
            int64_t upper = at_[i];
            at_[i] = at_[lt];
            at_[lt] = at_[g];
            at_[g] = upper;
            ++lt;
          } else {
            std::swap(at_[i], at_[g]);
          }
          ++i;
          gt = g;
        }
      }
    }
    quick(lo, lt, depth + 1);
    quick(gt, hi, depth + 1);
  }
  void shell(int64_t lo, int64_t hi) {
    int64_t n = hi - lo;
    if (n < 2) return;
    for (int64_t h = n / 2; h > 0; h = h == 2 ? 1 : static_cast<int64_t>(h * 0.45454545454545453)) {
      for (int64_t j = lo + h; j < hi; ++j) {
        int64_t e = at_[j];
        int64_t q = j;
        for (; q >= lo + h && before(v_[e], key(q - h)); q -= h) at_[q] = at_[q - h];
        at_[q] = e;
      }
    }
  }
  // at[k] = original position of the element that ends at k.
  const std::vector<int64_t> &order() const { return at_; }

 private:
  bool before(const V &a, const V &b) const { return desc_ ? a > b : a < b; }
  V key(int64_t k) const { return v_[at_[k]]; }

  std::vector<V> v_;
  std::vector<int64_t> at_;
  bool desc_;
  int64_t cutoff_;
};

template <class V>
std::vector<int64_t> reforder(std::vector<V> vals, bool desc, int64_t cutoff, int depth = 0) {
  refsort<V> r(std::move(vals), desc, cutoff);
  r.quick(0, static_cast<int64_t>(r.order().size()), depth);
  return r.order();
}

template <class V>
std::vector<int64_t> refshellorder(std::vector<V> vals, bool desc) {
  refsort<V> r(std::move(vals), desc, 100);
  r.shell(0, static_cast<int64_t>(r.order().size()));
  return r.order();
}

uint64_t pairvalue(int32_t first, int32_t second) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) +
         static_cast<uint64_t>(static_cast<int64_t>(second));
}

enum keykind { kint, klong, kptr, kdbl, kldbl, kabsdbl, kpair, kintchr };

// Every array a member may take; payload lanes hold encodings of the original position.
struct arrays {
  int64_t n = 0;
  std::vector<int32_t> ikey, ikey2;
  std::vector<int64_t> lkey;
  std::vector<double> dkey;
  std::vector<long double> ldkey;
  std::vector<void *> pkey;
  std::vector<char> ckey;
  std::vector<int32_t> pi[3];
  std::vector<double> pd[2];
  std::vector<int64_t> pl[2];
  std::vector<void *> pp[2];
  std::vector<char> pc[1];
};

int32_t enci(int64_t k) { return static_cast<int32_t>(k); }
double encd(int64_t k) { return static_cast<double>(k) + 0.25; }
int64_t encl(int64_t k) { return k + (int64_t{1} << 40); }
void *encp(int64_t k) { return reinterpret_cast<void *>(static_cast<uintptr_t>(16 * k + 8)); }
char encc(int64_t k) { return static_cast<char>(k % 97 + 1); }

enum pattern { kequal, ksorted, kreverse, korganpipe, kfewdistinct, krandom, ksawtooth, kwild };
const char *patternname[] = {"equal",       "sorted", "reverse",  "organpipe",
                             "fewdistinct", "random", "sawtooth", "wild"};

std::vector<int64_t> basevalues(pattern pat, int64_t n, std::mt19937_64 &rng) {
  std::vector<int64_t> b(n);
  for (int64_t k = 0; k < n; ++k) {
    switch (pat) {
      case kequal:
        b[k] = 3;
        break;
      case ksorted:
        b[k] = k;
        break;
      case kreverse:
        b[k] = n - k;
        break;
      case korganpipe:
        b[k] = std::min(k, n - 1 - k);
        break;
      case kfewdistinct:
        b[k] = static_cast<int64_t>(rng() % 3);
        break;
      case krandom:
        b[k] = static_cast<int64_t>(rng() % static_cast<uint64_t>(n));
        break;
      case ksawtooth:
        b[k] = k % 10;
        break;
      case kwild:
        b[k] = static_cast<int64_t>(rng());
        break;
    }
  }
  return b;
}

arrays makearrays(keykind kind, const std::vector<int64_t> &b, bool wild) {
  arrays a;
  int64_t n = a.n = static_cast<int64_t>(b.size());
  a.ikey.resize(n);
  a.ikey2.resize(n);
  a.lkey.resize(n);
  a.dkey.resize(n);
  a.ldkey.resize(n);
  a.pkey.resize(n);
  a.ckey.resize(n);
  for (int64_t k = 0; k < n; ++k) {
    int64_t v = b[k];
    auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    auto high = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
    a.ikey[k] = wild ? low : static_cast<int32_t>(v);
    a.lkey[k] = wild ? v : v * 1000003;
    a.pkey[k] = reinterpret_cast<void *>(static_cast<uintptr_t>(wild ? v : v * 64 + 4096));
    double d = wild ? static_cast<double>(low) * 0.001 : static_cast<double>(v) * 0.5;
    a.dkey[k] = kind == kabsdbl && k % 2 == 1 ? -d : d;
    a.ldkey[k] = static_cast<long double>(d) / 3.0L;
    if (kind == kpair) {
      a.ikey[k] = wild ? high : static_cast<int32_t>(v / 3);
      a.ikey2[k] = wild ? low : static_cast<int32_t>(v % 3);
    }
    if (kind == kintchr) {
      a.ikey[k] = wild ? high : static_cast<int32_t>(v / 4);
      a.ckey[k] = wild ? static_cast<char>(low) : static_cast<char>((v % 4) * 60 - 90);
    }
  }
  for (auto &lane : a.pi) {
    lane.resize(n);
    for (int64_t k = 0; k < n; ++k) lane[k] = enci(k);
  }
  for (auto &lane : a.pd) {
    lane.resize(n);
    for (int64_t k = 0; k < n; ++k) lane[k] = encd(k);
  }
  for (auto &lane : a.pl) {
    lane.resize(n);
    for (int64_t k = 0; k < n; ++k) lane[k] = encl(k);
  }
  for (auto &lane : a.pp) {
    lane.resize(n);
    for (int64_t k = 0; k < n; ++k) lane[k] = encp(k);
  }
  for (auto &lane : a.pc) {
    lane.resize(n);
    for (int64_t k = 0; k < n; ++k) lane[k] = encc(k);
  }
  return a;
}

std::vector<int64_t> expectedorder(keykind kind, const arrays &a, bool desc, int64_t cutoff) {
  int64_t n = a.n;
  switch (kind) {
    case kint:
      return reforder(std::vector<int64_t>(a.ikey.begin(), a.ikey.end()), desc, cutoff);
    case kdbl:
      return reforder(a.dkey, desc, cutoff);
    case kldbl:
      return reforder(a.ldkey, desc, cutoff);
    default:
      break;
  }
  if (kind == kabsdbl) {
    std::vector<double> v(n);
    for (int64_t k = 0; k < n; ++k) v[k] = std::fabs(a.dkey[k]);
    return reforder(v, desc, cutoff);
  }
  std::vector<uint64_t> v(n);
  for (int64_t k = 0; k < n; ++k) {
    switch (kind) {
      case klong:
        v[k] = static_cast<uint64_t>(a.lkey[k]);
        break;
      case kptr:
        v[k] = reinterpret_cast<uintptr_t>(a.pkey[k]);
        break;
      case kpair:
        v[k] = pairvalue(a.ikey[k], a.ikey2[k]);
        break;
      default:
        v[k] = (static_cast<uint64_t>(static_cast<uint32_t>(a.ikey[k])) << 32) +
               static_cast<unsigned char>(a.ckey[k]);
    }
  }
  return reforder(v, desc, cutoff);
}

template <class T>
std::vector<T> permuted(const std::vector<T> &v, const std::vector<int64_t> &order) {
  std::vector<T> out(order.size());
  for (size_t k = 0; k < order.size(); ++k) out[k] = v[order[k]];
  return out;
}

struct member {
  const char *name;
  keykind kind;
  bool desc;
  int cutoff;
  const char *payload;
  std::function<void(arrays &)> run;
};

const std::vector<member> &directmembers() {
  static const std::vector<member> table = {
      {"sortptrasc", kptr, false, 100, "", [](arrays &a) { sortptrasc(a.n, a.pkey.data()); }},
      {"sortintasc", kint, false, 100, "", [](arrays &a) { sortintasc(a.n, a.ikey.data()); }},
      {"sortintasci", kint, false, 100, "i",
       [](arrays &a) { sortintasci(a.n, a.ikey.data(), a.pi[0].data()); }},
      {"sortintdesci", kint, true, 100, "i",
       [](arrays &a) { sortintdesci(a.n, a.ikey.data(), a.pi[0].data()); }},
      {"sortintdescicut8", kint, true, 8, "i",
       [](arrays &a) { sortintdescicut8(a.n, a.ikey.data(), a.pi[0].data()); }},
      {"sortintascd", kint, false, 100, "d",
       [](arrays &a) { sortintascd(a.n, a.ikey.data(), a.pd[0].data()); }},
      {"sortintascdd", kint, false, 100, "dd",
       [](arrays &a) { sortintascdd(a.n, a.ikey.data(), a.pd[0].data(), a.pd[1].data()); }},
      {"sortintascl", kint, false, 100, "l",
       [](arrays &a) { sortintascl(a.n, a.ikey.data(), a.pl[0].data()); }},
      {"sortintascp", kint, false, 100, "p",
       [](arrays &a) { sortintascp(a.n, a.ikey.data(), a.pp[0].data()); }},
      {"sortintascid", kint, false, 100, "id",
       [](arrays &a) { sortintascid(a.n, a.ikey.data(), a.pi[0].data(), a.pd[0].data()); }},
      {"sortintdescip", kint, true, 100, "ip",
       [](arrays &a) { sortintdescip(a.n, a.ikey.data(), a.pi[0].data(), a.pp[0].data()); }},
      {"sortintascil", kint, false, 100, "il",
       [](arrays &a) { sortintascil(a.n, a.ikey.data(), a.pi[0].data(), a.pl[0].data()); }},
      {"sortintascpp", kint, false, 100, "pp",
       [](arrays &a) { sortintascpp(a.n, a.ikey.data(), a.pp[0].data(), a.pp[1].data()); }},
      {"sortintdescii", kint, true, 100, "ii",
       [](arrays &a) { sortintdescii(a.n, a.ikey.data(), a.pi[0].data(), a.pi[1].data()); }},
      {"sortintdesciicut8", kint, true, 8, "ii",
       [](arrays &a) { sortintdesciicut8(a.n, a.ikey.data(), a.pi[0].data(), a.pi[1].data()); }},
      {"sortintasciil", kint, false, 100, "iil",
       [](arrays &a) {
         sortintasciil(a.n, a.ikey.data(), a.pi[0].data(), a.pi[1].data(), a.pl[0].data());
       }},
      {"sortintascill", kint, false, 100, "ill",
       [](arrays &a) {
         sortintascill(a.n, a.ikey.data(), a.pi[0].data(), a.pl[0].data(), a.pl[1].data());
       }},
      {"sortintasciiip", kint, false, 100, "iiip",
       [](arrays &a) {
         sortintasciiip(a.n, a.ikey.data(), a.pi[0].data(), a.pi[1].data(), a.pi[2].data(),
                        a.pp[0].data());
       }},
      {"sortintascic", kint, false, 100, "ic",
       [](arrays &a) { sortintascic(a.n, a.ikey.data(), a.pi[0].data(), a.pc[0].data()); }},
      {"sortintasciicd", kint, false, 100, "iicd",
       [](arrays &a) {
         sortintasciicd(a.n, a.ikey.data(), a.pi[0].data(), a.pi[1].data(), a.pc[0].data(),
                        a.pd[0].data());
       }},
      {"sortintasciiicd", kint, false, 100, "iiicd",
       [](arrays &a) {
         sortintasciiicd(a.n, a.ikey.data(), a.pi[0].data(), a.pi[1].data(), a.pi[2].data(),
                         a.pc[0].data(), a.pd[0].data());
       }},
      {"sortdbldesc", kdbl, true, 100, "", [](arrays &a) { sortdbldesc(a.n, a.dkey.data()); }},
      {"sortdblasc", kdbl, false, 100, "", [](arrays &a) { sortdblasc(a.n, a.dkey.data()); }},
      {"sortdbldesci", kdbl, true, 100, "i",
       [](arrays &a) { sortdbldesci(a.n, a.dkey.data(), a.pi[0].data()); }},
      {"sortdblascdi", kdbl, false, 100, "di",
       [](arrays &a) { sortdblascdi(a.n, a.dkey.data(), a.pd[0].data(), a.pi[0].data()); }},
      {"sortdblascil", kdbl, false, 100, "il",
       [](arrays &a) { sortdblascil(a.n, a.dkey.data(), a.pi[0].data(), a.pl[0].data()); }},
      {"sortdbldescli", kdbl, true, 100, "li",
       [](arrays &a) { sortdbldescli(a.n, a.dkey.data(), a.pl[0].data(), a.pi[0].data()); }},
      {"sortdblasci", kdbl, false, 100, "i",
       [](arrays &a) { sortdblasci(a.n, a.dkey.data(), a.pi[0].data()); }},
      {"sortdbldescii", kdbl, true, 100, "ii",
       [](arrays &a) { sortdbldescii(a.n, a.dkey.data(), a.pi[0].data(), a.pi[1].data()); }},
      {"sortdbldescic", kdbl, true, 100, "ic",
       [](arrays &a) { sortdbldescic(a.n, a.dkey.data(), a.pi[0].data(), a.pc[0].data()); }},
      {"sortdblascdic", kdbl, false, 100, "dic",
       [](arrays &a) {
         sortdblascdic(a.n, a.dkey.data(), a.pd[0].data(), a.pi[0].data(), a.pc[0].data());
       }},
      {"sortdbldescpic", kdbl, true, 100, "pic",
       [](arrays &a) {
         sortdbldescpic(a.n, a.dkey.data(), a.pp[0].data(), a.pi[0].data(), a.pc[0].data());
       }},
      {"sortdblascd", kdbl, false, 100, "d",
       [](arrays &a) { sortdblascd(a.n, a.dkey.data(), a.pd[0].data()); }},
      {"sortdbldescp", kdbl, true, 100, "p",
       [](arrays &a) { sortdbldescp(a.n, a.dkey.data(), a.pp[0].data()); }},
      {"sortldblasc", kldbl, false, 100, "", [](arrays &a) { sortldblasc(a.n, a.ldkey.data()); }},
      {"sortldbldesci", kldbl, true, 100, "i",
       [](arrays &a) { sortldbldesci(a.n, a.ldkey.data(), a.pi[0].data()); }},
      {"sortlongdesci", klong, true, 100, "i",
       [](arrays &a) { sortlongdesci(a.n, a.lkey.data(), a.pi[0].data()); }},
      {"sortlongasci", klong, false, 100, "i",
       [](arrays &a) { sortlongasci(a.n, a.lkey.data(), a.pi[0].data()); }},
      {"sortlongascl", klong, false, 100, "l",
       [](arrays &a) { sortlongascl(a.n, a.lkey.data(), a.pl[0].data()); }},
      {"sortpairasc", kpair, false, 100, "",
       [](arrays &a) { sortpairasc(a.n, a.ikey.data(), a.ikey2.data()); }},
      {"sortpairascd", kpair, false, 100, "d",
       [](arrays &a) { sortpairascd(a.n, a.ikey.data(), a.ikey2.data(), a.pd[0].data()); }},
      {"sortpairasci", kpair, false, 100, "i",
       [](arrays &a) { sortpairasci(a.n, a.ikey.data(), a.ikey2.data(), a.pi[0].data()); }},
      {"sortpairdesci", kpair, true, 100, "i",
       [](arrays &a) { sortpairdesci(a.n, a.ikey.data(), a.ikey2.data(), a.pi[0].data()); }},
      {"sortpairasccd", kpair, false, 100, "cd",
       [](arrays &a) {
         sortpairasccd(a.n, a.ikey.data(), a.ikey2.data(), a.pc[0].data(), a.pd[0].data());
       }},
      {"sortintchrasc", kintchr, false, 100, "",
       [](arrays &a) { sortintchrasc(a.n, a.ikey.data(), a.ckey.data()); }},
      {"sortabsdblasci", kabsdbl, false, 100, "i",
       [](arrays &a) { sortabsdblasci(a.n, a.dkey.data(), a.pi[0].data()); }},
      {"sortabsdbldesci", kabsdbl, true, 100, "i",
       [](arrays &a) { sortabsdbldesci(a.n, a.dkey.data(), a.pi[0].data()); }},

  };
  return table;
}

// Checks every array of a after the member ran: keys and used payload lanes permuted by the
// reference order, unused lanes untouched.
void checkarrays(const member &m, const arrays &before, const arrays &after) {
  std::vector<int64_t> order = expectedorder(m.kind, before, m.desc, m.cutoff);
  std::vector<int64_t> identity(before.n);
  std::iota(identity.begin(), identity.end(), int64_t{0});
  bool usesikey = m.kind == kint || m.kind == kpair || m.kind == kintchr;
  ASSERT_EQ(after.ikey, permuted(before.ikey, usesikey ? order : identity));
  ASSERT_EQ(after.ikey2, permuted(before.ikey2, m.kind == kpair ? order : identity));
  ASSERT_EQ(after.lkey, permuted(before.lkey, m.kind == klong ? order : identity));
  bool usesdkey = m.kind == kdbl || m.kind == kabsdbl;
  ASSERT_EQ(after.dkey, permuted(before.dkey, usesdkey ? order : identity));
  ASSERT_EQ(after.ldkey, permuted(before.ldkey, m.kind == kldbl ? order : identity));
  ASSERT_EQ(after.pkey, permuted(before.pkey, m.kind == kptr ? order : identity));
  ASSERT_EQ(after.ckey, permuted(before.ckey, m.kind == kintchr ? order : identity));
  std::string pay = m.payload;
  auto lanes = [&](char c) { return static_cast<size_t>(std::count(pay.begin(), pay.end(), c)); };
  for (size_t j = 0; j < 3; ++j)
    ASSERT_EQ(after.pi[j], permuted(before.pi[j], j < lanes('i') ? order : identity));
  for (size_t j = 0; j < 2; ++j)
    ASSERT_EQ(after.pd[j], permuted(before.pd[j], j < lanes('d') ? order : identity));
  for (size_t j = 0; j < 2; ++j)
    ASSERT_EQ(after.pl[j], permuted(before.pl[j], j < lanes('l') ? order : identity));
  for (size_t j = 0; j < 2; ++j)
    ASSERT_EQ(after.pp[j], permuted(before.pp[j], j < lanes('p') ? order : identity));
  ASSERT_EQ(after.pc[0], permuted(before.pc[0], lanes('c') > 0 ? order : identity));
}

TEST(SortFamily, EveryDirectMemberMatchesReferenceOnAdversarialInputs) {
  const int64_t sizes[] = {0, 1, 2, 3, 5, 7, 8, 9, 31, 32, 99, 100, 101, 150, 257, 1000, 4099};
  std::mt19937_64 rng(20240611);
  for (const member &m : directmembers()) {
    for (int p = kequal; p <= kwild; ++p) {
      for (int64_t n : sizes) {
        SCOPED_TRACE(std::string(m.name) + " " + patternname[p] + " n=" + std::to_string(n));
        arrays before = makearrays(m.kind, basevalues(static_cast<pattern>(p), n, rng), p == kwild);
        arrays after = before;
        m.run(after);
        checkarrays(m, before, after);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(SortFamily, LargeInputsMatchReference) {
  std::mt19937_64 rng(7);
  for (const char *name : {"sortintasci", "sortdbldesci", "sortpairasci", "sortintdescicut8"}) {
    const member &m = *std::find_if(directmembers().begin(), directmembers().end(),
                                    [&](const member &x) { return std::string(x.name) == name; });
    for (pattern p : {kfewdistinct, krandom, korganpipe}) {
      SCOPED_TRACE(std::string(name) + " " + patternname[p]);
      arrays before = makearrays(m.kind, basevalues(p, 200000, rng), false);
      arrays after = before;
      m.run(after);
      checkarrays(m, before, after);
    }
  }
}

// Hand-traced Shell sort (n = 4: gaps 2, 1): the two 1s swap their order, the 0s too.
TEST(SortFamily, ShellSortTieOrderIsNotStable) {
  int32_t key[] = {1, 0, 0, 1};
  int32_t pay[] = {0, 1, 2, 3};
  sortintasci(4, key, pay);
  EXPECT_EQ(std::vector<int32_t>(key, key + 4), (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(std::vector<int32_t>(pay, pay + 4), (std::vector<int32_t>{2, 1, 0, 3}));
}

TEST(SortFamily, CutoffBoundaries) {
  // Below the cut-off the order is that of the Shell sort alone; at the cut-off a partition
  // step runs first and (for these inputs) changes the order of equal keys.
  struct row {
    const char *name;
    int64_t below, at;
    bool desc;
  } rows[] = {{"sortintasci", 99, 100, false}, {"sortintdescicut8", 7, 8, true}};
  std::mt19937_64 rng(99);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    const member &m = *std::find_if(directmembers().begin(), directmembers().end(),
                                    [&](const member &x) { return std::string(x.name) == r.name; });
    bool differs = false;
    for (int trial = 0; trial < 20; ++trial) {
      for (int64_t n : {r.below, r.at}) {
        arrays a = makearrays(kint, basevalues(kfewdistinct, n, rng), false);
        std::vector<int64_t> shellonly =
            refshellorder(std::vector<int64_t>(a.ikey.begin(), a.ikey.end()), r.desc);
        m.run(a);
        std::vector<int32_t> got(a.pi[0].begin(), a.pi[0].end());
        std::vector<int32_t> shell(shellonly.begin(), shellonly.end());
        if (n == r.below) {
          ASSERT_EQ(got, shell);
        } else if (got != shell) {
          differs = true;
        }
      }
    }
    EXPECT_TRUE(differs);
  }
}

TEST(SortFamily, DepthLimitFallsBackToShellSort) {
  std::mt19937_64 rng(5);
  arrays a = makearrays(kint, basevalues(kfewdistinct, 500, rng), false);
  std::vector<int64_t> keys(a.ikey.begin(), a.ikey.end());
  for (int depth : {49, 50}) {
    SCOPED_TRACE(depth);
    arrays b = a;
    sortintasciquick(0, b.n, depth, b.ikey.data(), b.pi[0].data());
    std::vector<int64_t> want = reforder(keys, false, 100, depth);
    EXPECT_EQ(std::vector<int64_t>(b.pi[0].begin(), b.pi[0].end()), want);
  }
  EXPECT_EQ(reforder(keys, false, 100, 50), refshellorder(keys, false));
  EXPECT_NE(reforder(keys, false, 100, 49), refshellorder(keys, false));
}

TEST(SortFamily, KernelSortsOnlyItsRange) {
  int32_t key[] = {9, 5, 4, 3, 2, 1, 0};
  int32_t pay[] = {0, 1, 2, 3, 4, 5, 6};
  sortintasciquick(1, 5, 0, key, pay);
  EXPECT_EQ(std::vector<int32_t>(key, key + 7), (std::vector<int32_t>{9, 2, 3, 4, 5, 1, 0}));
  EXPECT_EQ(std::vector<int32_t>(pay, pay + 7), (std::vector<int32_t>{0, 4, 3, 2, 1, 5, 6}));
}

TEST(SortFamily, AllEqualKeysKeepPayloadsInPlace) {
  for (int64_t n : {50, 100, 1000}) {
    std::vector<double> key(n, 2.5);
    std::vector<int32_t> pay(n);
    std::iota(pay.begin(), pay.end(), 0);
    std::vector<int32_t> want = pay;
    sortdbldesci(n, key.data(), pay.data());
    EXPECT_EQ(pay, want) << n;
  }
}

TEST(SortFamily, SmallExamples) {
  int32_t k1[] = {3, 1, 2}, p1[] = {30, 10, 20};
  sortintasci(3, k1, p1);
  EXPECT_EQ(std::vector<int32_t>(k1, k1 + 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(p1, p1 + 3), (std::vector<int32_t>{10, 20, 30}));
  int32_t k2[] = {3, 1, 2}, p2[] = {30, 10, 20};
  sortintdesci(3, k2, p2);
  EXPECT_EQ(std::vector<int32_t>(k2, k2 + 3), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(std::vector<int32_t>(p2, p2 + 3), (std::vector<int32_t>{30, 20, 10}));

  int32_t f[] = {1, 0, 1}, s[] = {5, 7, 2};
  sortpairasc(3, f, s);
  EXPECT_EQ(std::vector<int32_t>(f, f + 3), (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(std::vector<int32_t>(s, s + 3), (std::vector<int32_t>{7, 2, 5}));

  // (0, -1) wraps to the top; (1, -2) lies between (0, 7) and (1, 0).
  int32_t f2[] = {0, 1, 1, 0, 5}, s2[] = {-1, 0, -2, 7, 3};
  sortpairasc(5, f2, s2);
  EXPECT_EQ(std::vector<int32_t>(f2, f2 + 5), (std::vector<int32_t>{0, 1, 1, 5, 0}));
  EXPECT_EQ(std::vector<int32_t>(s2, s2 + 5), (std::vector<int32_t>{7, -2, 0, 3, -1}));

  int32_t ik[] = {-1, 7, 0, 7};
  char ib[] = {0, static_cast<char>(200), 3, 1};
  sortintchrasc(4, ik, ib);
  EXPECT_EQ(std::vector<int32_t>(ik, ik + 4), (std::vector<int32_t>{0, 7, 7, -1}));
  EXPECT_EQ(std::vector<char>(ib, ib + 4), (std::vector<char>{3, 1, static_cast<char>(200), 0}));

  int64_t lk[] = {-1, 5, 0};
  sortlongasci(3, lk, p1);
  EXPECT_EQ(std::vector<int64_t>(lk, lk + 3), (std::vector<int64_t>{0, 5, -1}));

  double ak[] = {-3.0, 1.0, 2.0, -0.5};
  int32_t ap[] = {0, 1, 2, 3};
  sortabsdbldesci(4, ak, ap);
  EXPECT_EQ(std::vector<double>(ak, ak + 4), (std::vector<double>{-3.0, 2.0, 1.0, -0.5}));
  EXPECT_EQ(std::vector<int32_t>(ap, ap + 4), (std::vector<int32_t>{0, 2, 1, 3}));
}

TEST(SortFamily, CountsBelowTwoChangeNothing) {
  int32_t key[] = {2, 1}, pay[] = {0, 1};
  for (int64_t n : {-5, 0, 1}) {
    sortintdesciicut8(n, key, pay, pay);
    sortintasci(n, key, pay);
    ZLVsortIDi(static_cast<int>(n), key, nullptr);
  }
  EXPECT_EQ(key[0], 2);
  EXPECT_EQ(key[1], 1);
  EXPECT_EQ(pay[0], 0);
}

TEST(SortFamily, ExportedSortIDiIsSortIntAscD) {
  std::mt19937_64 rng(3);
  for (int n : {2, 50, 100, 1000}) {
    std::vector<int32_t> ind(n), ind2;
    std::vector<double> val(n), val2;
    for (int k = 0; k < n; ++k) {
      ind[k] = static_cast<int32_t>(rng() % 20);
      val[k] = k;
    }
    ind2 = ind;
    val2 = val;
    ZLVsortIDi(n, ind.data(), val.data());
    sortintascd(n, ind2.data(), val2.data());
    EXPECT_EQ(ind, ind2);
    EXPECT_EQ(val, val2);
    EXPECT_TRUE(std::is_sorted(ind.begin(), ind.end()));
  }
}

// ---- index sorts ----

enum argkind { aint, along, adbl, apair, achrint };

struct argmember {
  const char *name;
  argkind kind;
  bool desc;
  std::function<void(int64_t n, arrays &a, std::vector<int64_t> &index,
                     std::vector<int64_t> &extra)>
      run;
  // Buffered form (null when none): sorts the same and, from 32 elements on, leaves the sorted
  // keys in the scratch array.
  std::function<void(int64_t n, arrays &a, std::vector<int64_t> &index,
                     std::vector<int64_t> &extra)>
      runbuf;
};

// Runs f on an int32 copy of the index vector.
template <class F>
void withint32(std::vector<int64_t> &index, F f) {
  std::vector<int32_t> idx(index.begin(), index.end());
  f(idx.data());
  index.assign(idx.begin(), idx.end());
}

const std::vector<argmember> &argmembers() {
  using ix = std::vector<int64_t>;
  static const std::vector<argmember> table = {
      {"argsortintasc", aint, false,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) { argsortintasc(n, a.ikey.data(), p); });
       },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<int32_t> s(n);
         withint32(i, [&](int32_t *p) { argsortintascbuf(n, a.ikey.data(), p, s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.ikey[i[k]]);
       }},
      {"argsortintdesc", aint, true,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) { argsortintdesc(n, a.ikey.data(), p); });
       },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<int32_t> s(n);
         withint32(i, [&](int32_t *p) { argsortintdescbuf(n, a.ikey.data(), p, s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.ikey[i[k]]);
       }},
      {"argsortlongdesc", along, true,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) { argsortlongdesc(n, a.lkey.data(), p); });
       },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<int64_t> s(n);
         withint32(i, [&](int32_t *p) { argsortlongdescbuf(n, a.lkey.data(), p, s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.lkey[i[k]]);
       }},
      {"argsortlongasc", along, false,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) { argsortlongasc(n, a.lkey.data(), p); });
       },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<int64_t> s(n);
         withint32(i, [&](int32_t *p) { argsortlongascbuf(n, a.lkey.data(), p, s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.lkey[i[k]]);
       }},
      {"argsortlongascl", along, false,
       [](int64_t n, arrays &a, ix &i, ix &) { argsortlongascl(n, a.lkey.data(), i.data()); },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<int64_t> s(n);
         argsortlongasclbuf(n, a.lkey.data(), i.data(), s.data());
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.lkey[i[k]]);
       }},
      {"argsortdblasc", adbl, false,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) { argsortdblasc(n, a.dkey.data(), p); });
       },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<double> s(n);
         withint32(i, [&](int32_t *p) { argsortdblascbuf(n, a.dkey.data(), p, s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.dkey[i[k]]);
       }},
      {"argsortdbldesc", adbl, true,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) { argsortdbldesc(n, a.dkey.data(), p); });
       },
       [](int64_t n, arrays &a, ix &i, ix &) {
         std::vector<double> s(n);
         withint32(i, [&](int32_t *p) { argsortdbldescbuf(n, a.dkey.data(), p, s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.dkey[i[k]]);
       }},
      {"argsortdblascl", adbl, false,
       [](int64_t n, arrays &a, ix &i, ix &e) {
         withint32(i, [&](int32_t *p) { argsortdblascl(n, a.dkey.data(), p, e.data()); });
       },
       [](int64_t n, arrays &a, ix &i, ix &e) {
         std::vector<double> s(n);
         withint32(i,
                   [&](int32_t *p) { argsortdblasclbuf(n, a.dkey.data(), p, e.data(), s.data()); });
         for (int64_t k = 0; n >= 32 && k < n; ++k) ASSERT_EQ(s[k], a.dkey[i[k]]);
       }},
      {"argsortpairasc", apair, false,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) {
           argsortpairasc(static_cast<int32_t>(n), a.ikey.data(), a.ikey2.data(), p);
         });
       },
       nullptr},
      {"argsortchrintasc", achrint, false,
       [](int64_t n, arrays &a, ix &i, ix &) {
         withint32(i, [&](int32_t *p) {
           argsortchrintasc(static_cast<int32_t>(n), a.ckey.data(), a.ikey.data(), p);
         });
       },
       nullptr},
      {"argsortpairdescl", apair, true,
       [](int64_t n, arrays &a, ix &i, ix &) {
         argsortpairdescl(n, a.ikey.data(), a.ikey2.data(), i.data());
       },
       nullptr},
  };
  return table;
}

std::vector<int64_t> expectedargorder(argkind kind, const arrays &a,
                                      const std::vector<int64_t> &index, bool desc) {
  size_t n = index.size();
  if (kind == adbl) {
    std::vector<double> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = a.dkey[index[k]];
    return reforder(v, desc, 100);
  }
  if (kind == aint) {
    std::vector<int64_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = a.ikey[index[k]];
    return reforder(v, desc, 100);
  }
  std::vector<uint64_t> v(n);
  for (size_t k = 0; k < n; ++k) {
    int64_t j = index[k];
    if (kind == along) {
      v[k] = static_cast<uint64_t>(a.lkey[j]);
    } else if (kind == apair) {
      v[k] = pairvalue(a.ikey[j], a.ikey2[j]);
    } else {
      auto b = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(a.ckey[j])));
      v[k] = (b << 32) + static_cast<uint64_t>(static_cast<int64_t>(a.ikey[j]));
    }
  }
  return reforder(v, desc, 100);
}

TEST(SortFamily, IndexSortsMatchReferenceAndBufferedForms) {
  const int64_t sizes[] = {0, 1, 2, 7, 30, 31, 32, 33, 40, 99, 100, 101, 1000};
  std::mt19937_64 rng(11);
  for (const argmember &m : argmembers()) {
    for (int p = kequal; p <= kwild; ++p) {
      for (int64_t n : sizes) {
        SCOPED_TRACE(std::string(m.name) + " " + patternname[p] + " n=" + std::to_string(n));
        keykind kk = m.kind == apair ? kpair : m.kind == achrint ? kintchr : kint;
        arrays a = makearrays(kk, basevalues(static_cast<pattern>(p), n, rng), p == kwild);
        if (m.kind == achrint && p != kwild) {
          for (int64_t k = 0; k < n; ++k) a.ckey[k] = static_cast<char>(a.ikey[k] % 3 - 1);
        }
        const arrays keys = a;
        // The index visits the keys in a shuffled order; the extra lane encodes the slot.
        std::vector<int64_t> index(n);
        std::iota(index.begin(), index.end(), int64_t{0});
        std::shuffle(index.begin(), index.end(), rng);
        std::vector<int64_t> extra(n);
        for (int64_t k = 0; k < n; ++k) extra[k] = encl(k);
        std::vector<int64_t> order = expectedargorder(m.kind, a, index, m.desc);

        std::vector<int64_t> i1 = index, e1 = extra;
        m.run(n, a, i1, e1);
        ASSERT_EQ(i1, permuted(index, order));
        if (std::string(m.name) == "argsortdblascl") {
          ASSERT_EQ(e1, permuted(extra, order));
        }
        ASSERT_EQ(a.ikey, keys.ikey);
        ASSERT_EQ(a.dkey, keys.dkey);
        ASSERT_EQ(a.lkey, keys.lkey);
        if (m.runbuf) {
          std::vector<int64_t> i2 = index, e2 = extra;
          m.runbuf(n, a, i2, e2);
          ASSERT_EQ(i2, i1);
          ASSERT_EQ(e2, e1);
        }
      }
    }
  }
}

TEST(SortFamily, BufferedIndexSortOfFortyElements) {
  std::vector<double> keys(40);
  for (int k = 0; k < 40; ++k) keys[k] = (k * 17) % 7;
  std::vector<int32_t> plain(40), buffered(40);
  std::iota(plain.begin(), plain.end(), 0);
  buffered = plain;
  std::vector<double> scratch(40, -1.0);
  argsortdbldesc(40, keys.data(), plain.data());
  argsortdbldescbuf(40, keys.data(), buffered.data(), scratch.data());
  EXPECT_EQ(buffered, plain);
  EXPECT_TRUE(std::is_sorted(scratch.rbegin(), scratch.rend()));
  for (int k = 0; k < 40; ++k) EXPECT_EQ(scratch[k], keys[plain[k]]);
}

// ---- permutations ----

TEST(Permute, GathersInPlaceAndRestoresPerm) {
  int32_t data[] = {10, 11, 12};
  int32_t perm[] = {2, 0, 1};
  permuteint(3, data, perm);
  EXPECT_EQ(std::vector<int32_t>(data, data + 3), (std::vector<int32_t>{12, 10, 11}));
  EXPECT_EQ(std::vector<int32_t>(perm, perm + 3), (std::vector<int32_t>{2, 0, 1}));

  std::mt19937_64 rng(17);
  for (int32_t n : {0, 1, 2, 5, 64, 1000}) {
    std::vector<int32_t> p(n);
    std::iota(p.begin(), p.end(), 0);
    // Positions 0 and 1 stay fixed points; the rest form random cycles.
    if (n > 3) std::shuffle(p.begin() + 2, p.end(), rng);
    std::vector<int32_t> di(n), pi = p;
    std::vector<int64_t> dl(n);
    std::vector<char> dc(n);
    for (int32_t k = 0; k < n; ++k) {
      di[k] = 3 * k + 1;
      dl[k] = (int64_t{k} << 33) - 5;
      dc[k] = static_cast<char>(k * 7);
    }
    std::vector<int32_t> wi(n);
    std::vector<int64_t> wl(n);
    std::vector<char> wc(n);
    for (int32_t j = 0; j < n; ++j) {
      wi[j] = di[p[j]];
      wl[j] = dl[p[j]];
      wc[j] = dc[p[j]];
    }
    permuteint(n, di.data(), pi.data());
    EXPECT_EQ(pi, p);
    permutelong(n, dl.data(), pi.data());
    EXPECT_EQ(pi, p);
    permutechr(n, dc.data(), pi.data());
    EXPECT_EQ(pi, p);
    EXPECT_EQ(di, wi) << n;
    EXPECT_EQ(dl, wl) << n;
    EXPECT_EQ(dc, wc) << n;
  }
}

}  // namespace
}  // namespace zelvon

// Helpers of the Hessian tests: the pattern of an expression with fresh scratch, a colouring,
// and the values read from one Hessian-vector product per colour.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "expr/exprtest.h"
#include "nonlinear/expr/nlhesspattern.h"
#include "nonlinear/expr/nlhessvals.h"

namespace zelvon::test {

// Derives the nonzeros of a Hessian from a flattened expression in three steps that run in order.
// patternof finds the (read, dir) positions, colour gives them colours, and colouredvalues
// evaluates one Hessian-vector product per run of equal colour and picks the entries out of it.
// The entry list carries the state between the steps: colour is -1 until the second step, which
// also rewrites the order of the list. Patterns and colours come from library calls, and the
// scratch those calls borrow is checked for having been restored.
struct entry {
  int32_t read;
  int32_t dir;
  int32_t colour;
};

// The deduplicated pattern (read, dir), sorted by dir then read; the scratch must come back
// clean.
inline std::vector<entry> patternof(const arrays &a, int32_t ncols) {
  const int32_t n = a.n();
  int32_t nvar = 0;
  for (int32_t op : a.opcode) nvar += op == NLOP_VARIABLE ? 1 : 0;
  // The starting values matter: childcount begins at 0, first, last and links at -1, and the
  // checks below demand the same values back. links has two slots per variable node.
  std::vector<int32_t> childcount(n, 0), intstack(n), childlists(n), first(n, -1), last(n, -1);
  std::vector<int32_t> links(2 * std::max(nvar, 1), -1);
  std::vector<int32_t> list1(ncols), mark1(ncols, 0), list2(ncols), mark2(ncols, 0);
  nlhessset s1{list1.data(), mark1.data(), 0};
  nlhessset s2{list2.data(), mark2.data(), 0};
  int64_t count = 0;
  // Null output arrays make this a counting pass. The second pass runs on the same scratch without
  // a reset, so it also relies on this one having restored it.
  nlhesspatternarrays(n, a.opcode.data(), a.data.data(), a.parent.data(), childcount.data(),
                      intstack.data(), childlists.data(), links.data(), first.data(), last.data(),
                      &s1, &s2, &count, nullptr, nullptr);
  // At least one slot is kept because an empty vector may return a null data(), and null outputs
  // are how the first call asked for counting.
  std::vector<int32_t> read(std::max<int64_t>(count, 1)), dir(std::max<int64_t>(count, 1));
  int64_t written = 0;
  const int32_t m =
      nlhesspatternarrays(n, a.opcode.data(), a.data.data(), a.parent.data(), childcount.data(),
                          intstack.data(), childlists.data(), links.data(), first.data(),
                          last.data(), &s1, &s2, &written, read.data(), dir.data());
  EXPECT_EQ(written, count) << "counting and filling passes disagree";
  EXPECT_EQ(childcount, std::vector<int32_t>(n, 0));
  EXPECT_EQ(first, std::vector<int32_t>(n, -1));
  EXPECT_EQ(last, std::vector<int32_t>(n, -1));
  EXPECT_TRUE(std::all_of(links.begin(), links.end(), [](int32_t v) { return v == -1; }));
  EXPECT_EQ(mark1, std::vector<int32_t>(ncols, 0));
  EXPECT_EQ(mark2, std::vector<int32_t>(ncols, 0));
  std::vector<entry> out;
  // The returned m bounds the result, not count, which only sized the buffers.
  for (int32_t e = 0; e < m; ++e) out.push_back({read[e], dir[e], -1});
  return out;
}

// Colours the entries in place (colmark must come back zero).
inline void colour(ZLVenv *env, std::vector<entry> &entries, int32_t ncols) {
  std::vector<int32_t> read, dir, col(entries.size());
  for (const entry &e : entries) {
    read.push_back(e.read);
    dir.push_back(e.dir);
  }
  std::vector<int32_t> colmark(ncols, 0);
  // read and dir are passed writable along with col, so the triples are rebuilt from all three
  // arrays afterwards. A failed ASSERT leaves this helper only; the caller then goes on with
  // colours of -1.
  ASSERT_EQ(nlhesscolor(env, colmark.data(), static_cast<int32_t>(entries.size()), read.data(),
                        dir.data(), col.data()),
            0);
  EXPECT_EQ(colmark, std::vector<int32_t>(ncols, 0));
  for (size_t e = 0; e < entries.size(); ++e) entries[e] = {read[e], dir[e], col[e]};
}

// The value of every coloured entry, read from one product per colour run.
inline std::vector<double> colouredvalues(ZLVenv *env, const arrays &a, int32_t ncols,
                                          const std::vector<double> &x,
                                          const std::vector<entry> &entries, double lambda) {
  std::vector<double> values(entries.size());
  std::vector<double> d(ncols, 0.0), out(ncols, 0.0);
  size_t e = 0;
  while (e < entries.size()) {
    // A run ends where the colour changes. A colour split over two runs would still be read
    // correctly, at the cost of a second product.
    size_t end = e;
    while (end < entries.size() && entries[end].colour == entries[e].colour) ++end;
    // The product returns row sums over the seeded columns, so an entry can be read alone only if
    // no other column of its colour meets its row. With d = (1, 1), out[0] is H00 + H01, which is
    // H00 just when H01 is zero.
    for (size_t q = e; q < end; ++q) d[entries[q].dir] = 1.0;
    EXPECT_EQ(nlhessvecalloc(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(),
                             lambda, d.data(), out.data()),
              0);
    for (size_t q = e; q < end; ++q) {
      values[q] = out[entries[q].read];
      // Only the seeded positions are reset; a leftover 1 would add its column to the next run's
      // product.
      d[entries[q].dir] = 0.0;
    }
    e = end;
  }
  return values;
}

}  // namespace zelvon::test

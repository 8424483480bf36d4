/*
 * Checks a table of sparse rows in which a column without a stored entry counts as holding one
 * default value. A row is expanded into a dense array by opening it, and what is written there
 * reaches the sparse storage only when the row is packed, which happens when another row opens or
 * the row itself is read. The fixture wraps create, read and open, so a typical test opens a row,
 * writes, opens another row and compares stored entries. The closing test runs random operations
 * against plain dense vectors that follow the same rules.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "containertest.h"
#include "runtime/dfltab.h"

namespace zelvon::test {
namespace {

// Compares exactly, element by element: -0.0 equals 0.0, but a row holding NaN never equals
// another, so such rows are checked by index and isnan.
struct sparserow {
  std::vector<int32_t> idx;
  std::vector<double> val;
  bool operator==(const sparserow &) const = default;
};

class DfltabTest : public ContainerTest {
 protected:
  dfltab *make(int32_t n, int32_t m, double dflt) {
    dfltab *table = nullptr;
    EXPECT_EQ(dfltabcreate(env, &table, n, m, dflt), 0);
    return table;
  }
  // Copies the row out, so the result survives later changes to the table. The read itself can
  // change the table: a row that is open for writing gets packed first.
  sparserow stored(dfltab *table, int32_t row) {
    int32_t count = -1;
    int32_t *idx = nullptr;
    double *val = nullptr;
    EXPECT_EQ(dfltabgetrow(env, table, row, &count, &idx, &val), 0);
    sparserow r;
    if (count > 0) {
      r.idx.assign(idx, idx + count);
      r.val.assign(val, val + count);
    }
    return r;
  }
  // Returns the table's own dense array, not a copy. A write flag of 0 does not withdraw an
  // earlier nonzero one while the same row stays open.
  double *open(dfltab *table, int32_t row, int32_t write) {
    double *dense = nullptr;
    EXPECT_EQ(dfltabopenrow(env, table, row, write, &dense), 0);
    return dense;
  }
};

// The hash of a row's stored entries, computed independently.
uint64_t referencehash(uint64_t h, const sparserow &r) {
  // An entry adds first its column, then its value, to h; unsigned overflow wraps. For h = 12345,
  // column 1 and value 0.0: 12345 * 31 + 1 = 382696, its top 12 bits are 0, and 382696 * 31 =
  // 11863576. A row without entries returns h unchanged.
  for (size_t k = 0; k < r.idx.size(); ++k) {
    h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(r.idx[k]));
    // -0.0 == 0.0 holds, so both zeros become 0.0 before their bits are taken; otherwise the sign
    // bit would change the hash.
    double v = r.val[k] == 0.0 ? 0.0 : r.val[k];
    double x = v * 1.9554777523817772;
    h = h * 31 + (h >> 52) + std::bit_cast<uint64_t>(x);
  }
  return h;
}

TEST_F(DfltabTest, NewRowsAreEmptyAndOpenFilledWithTheDefault) {
  dfltab *table = make(5, 3, 1e101);
  EXPECT_EQ(dfltabdefault(table), 1e101);
  EXPECT_EQ(table->openrow, -1);
  for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(stored(table, row), sparserow{});
  double *dense = open(table, 1, 0);
  ASSERT_NE(dense, nullptr);
  EXPECT_EQ(std::vector<double>(dense, dense + 5), std::vector<double>(5, 1e101));
  // checkedout is raised by an open and lowered by the matching close. Closing also clears the
  // caller's pointer, but the row stays expanded.
  EXPECT_EQ(table->checkedout, 1);
  dfltabcloserow(table, &dense);
  EXPECT_EQ(dense, nullptr);
  EXPECT_EQ(table->checkedout, 0);
  EXPECT_EQ(table->openrow, 1);  // stays expanded
  dfltabfree(env, &table);
  EXPECT_EQ(table, nullptr);
  // The pointer is null after the first free, so this call and the one with a null address must
  // both do nothing.
  dfltabfree(env, &table);
  dfltabfree(env, nullptr);
}

TEST_F(DfltabTest, WrittenRowsArePackedWhenAnotherRowOpens) {
  dfltab *table = make(6, 3, 0.0);
  double *dense = open(table, 1, 1);
  // Written in the order 4, 1, yet packing yields ascending columns 1, 4.
  dense[4] = 2.5;
  dense[1] = -1.0;
  // Opening row 2 is what packs row 1; the returned array is not needed.
  open(table, 2, 0);
  EXPECT_EQ(stored(table, 1), (sparserow{{1, 4}, {-1.0, 2.5}}));
  dense = open(table, 1, 1);
  EXPECT_EQ(dense[1], -1.0);
  EXPECT_EQ(dense[4], 2.5);
  // Writing the default over an entry removes it at the next pack, so row 1 shrinks from two
  // entries to one.
  dense[4] = 0.0;
  open(table, 2, 0);
  EXPECT_EQ(stored(table, 1), (sparserow{{1}, {-1.0}}));
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, ReadOnlyRowsAreNeverPacked) {
  dfltab *table = make(4, 2, 0.0);
  double *dense = open(table, 0, 0);
  // Row 0 is open without the write flag, so this value is dropped when row 1 opens, and the next
  // open of row 0 rebuilds it from its stored entries.
  dense[2] = 9.0;
  open(table, 0, 0);  // reopening the open row read-only keeps it clean
  open(table, 1, 0);
  EXPECT_EQ(stored(table, 0), sparserow{});
  dense = open(table, 0, 0);
  EXPECT_EQ(dense[2], 0.0);
  // Stored before the write flag is given and kept all the same, because packing takes the dense
  // values as they stand when row 1 opens.
  dense[3] = 7.0;
  open(table, 0, 1);  // a write flag on the open row makes it dirty
  open(table, 1, 0);
  EXPECT_EQ(stored(table, 0), (sparserow{{3}, {7.0}}));
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, GetRowOfTheOpenDirtyRowPacksAndKeepsItOpen) {
  dfltab *table = make(5, 2, 1.0);
  double *dense = open(table, 0, 1);
  dense[0] = NAN;  // NaN differs from every default
  // The default is 1.0 here, so -0.0 is an ordinary entry and column 3 is stored.
  dense[3] = -0.0;
  sparserow r = stored(table, 0);
  ASSERT_EQ(r.idx, (std::vector<int32_t>{0, 3}));
  EXPECT_TRUE(std::isnan(r.val[0]));
  EXPECT_EQ(table->openrow, 0);
  // The row is still open after being read, so dense remains usable. The second read must pack
  // again, which needs the row to still count as written after the first pack; column 3 now holds
  // the default and disappears.
  dense[3] = 1.0;
  EXPECT_EQ(stored(table, 0).idx, (std::vector<int32_t>{0}));
  int32_t count = -1;
  // The index and value outputs may be null when only the count is wanted.
  EXPECT_EQ(dfltabgetrow(env, table, 1, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 0);
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, SetRowSortsAndCountZeroEmpties) {
  dfltab *table = make(8, 2, 0.0);
  const int32_t idx[] = {5, 1, 3};
  const double val[] = {50.0, 10.0, 30.0};
  // Sorting moves the values along with their columns: 5, 1, 3 with 50, 10, 30 becomes 1, 3, 5
  // with 10, 30, 50.
  ASSERT_EQ(dfltabsetrow(env, table, 0, 3, idx, val), 0);
  EXPECT_EQ(stored(table, 0), (sparserow{{1, 3, 5}, {10.0, 30.0, 50.0}}));
  // Given data are stored unchanged: default values stay.
  const int32_t idx2[] = {6, 2};
  const double val2[] = {0.0, 4.0};
  ASSERT_EQ(dfltabsetrow(env, table, 0, 2, idx2, val2), 0);
  EXPECT_EQ(stored(table, 0), (sparserow{{2, 6}, {4.0, 0.0}}));
  // The row's own arrays may be passed back.
  int32_t count;
  int32_t *ownidx;
  double *ownval;
  ASSERT_EQ(dfltabgetrow(env, table, 0, &count, &ownidx, &ownval), 0);
  // Turns the row's columns from 2, 6 into 7, 6, so the table must sort input that lies in its own
  // storage. The value 4.0 follows its column to 7 and ends up second.
  ownidx[0] = 7;
  ASSERT_EQ(dfltabsetrow(env, table, 0, count, ownidx, ownval), 0);
  EXPECT_EQ(stored(table, 0), (sparserow{{6, 7}, {0.0, 4.0}}));
  // With count 0 the arrays may be null, and the row's index array is given up.
  ASSERT_EQ(dfltabsetrow(env, table, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(stored(table, 0), sparserow{});
  EXPECT_EQ(table->rowidx[0], nullptr);
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, SetRowOnTheOpenRowDropsItsDenseChanges) {
  dfltab *table = make(4, 2, 0.0);
  double *dense = open(table, 1, 1);
  dense[0] = 3.0;
  const int32_t idx[] = {2};
  const double val[] = {8.0};
  ASSERT_EQ(dfltabsetrow(env, table, 1, 1, idx, val), 0);
  // The new entries replace the row as a whole and the row is no longer open. Were it still open
  // and written, the next pack would put 3.0 over them.
  EXPECT_EQ(table->openrow, -1);
  EXPECT_EQ(stored(table, 1), (sparserow{{2}, {8.0}}));
  dense = open(table, 1, 0);
  EXPECT_EQ(std::vector<double>(dense, dense + 4), (std::vector<double>{0.0, 0.0, 8.0, 0.0}));
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, ColumnCountCutsRowsAndGrowsWithTheDefault) {
  dfltab *table = make(10, 3, 2e101);
  for (int32_t row = 0; row < 3; ++row) {
    double *dense = open(table, row, 1);
    // Fills every second column from the row number on: row 1 gets 1, 3, 5, 7, 9 and row 2 gets 2,
    // 4, 6, 8, each value equal to its column.
    for (int32_t j = row; j < 10; j += 2) dense[j] = j;
  }
  // Packs row 2, so the cut to 4 columns works on stored entries, while row 0 is the expanded one.
  open(table, 0, 0);
  ASSERT_EQ(dfltabsetncols(env, table, 4), 0);
  EXPECT_EQ(stored(table, 1), (sparserow{{1, 3}, {1.0, 3.0}}));
  EXPECT_EQ(stored(table, 2), (sparserow{{2}, {2.0}}));
  open(table, 2, 0);
  ASSERT_EQ(dfltabsetncols(env, table, 10), 0);
  // Fetched again after the column count changed, since the dense array may have been replaced.
  // Row 2 once held 4.0 in column 4; cut columns come back as the default, not with their old
  // values.
  double *dense = open(table, 2, 0);
  EXPECT_EQ(dense[2], 2.0);
  for (int32_t j = 4; j < 10; ++j) EXPECT_EQ(dense[j], 2e101);
  // Zero columns is a valid size: the dense array goes away, and the three rows stay readable and
  // empty.
  ASSERT_EQ(dfltabsetncols(env, table, 0), 0);
  EXPECT_EQ(table->dense, nullptr);
  for (int32_t row = 0; row < 3; ++row) EXPECT_EQ(stored(table, row), sparserow{});
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, RowCountBelowTheOpenRowDropsItsChanges) {
  dfltab *table = make(3, 4, 0.0);
  // Row 3 is the last of four. Cutting to three rows removes it while it is open, so its unpacked
  // 5.0 must not be written anywhere.
  double *dense = open(table, 3, 1);
  dense[1] = 5.0;
  ASSERT_EQ(dfltabsetnrows(env, table, 3), 0);
  EXPECT_EQ(table->openrow, -1);
  // Growing past the old size makes row 3 anew, without the 5.0.
  ASSERT_EQ(dfltabsetnrows(env, table, 6), 0);
  for (int32_t row = 0; row < 6; ++row) EXPECT_EQ(stored(table, row), sparserow{});
  ASSERT_EQ(dfltabsetnrows(env, table, 0), 0);
  EXPECT_EQ(table->rowcnt, nullptr);
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, RowToDenseAndFillDefault) {
  dfltab *table = make(5, 2, 1.0);
  double *dense = open(table, 0, 1);
  dense[2] = 6.0;
  std::vector<double> mine(5, -9.0);
  // Only stored entries are written, so the other columns keep the caller's -9.0. A caller that
  // wants the full row fills in the default first.
  ASSERT_EQ(dfltabrowtodense(env, table, 0, mine.data()), 0);
  EXPECT_EQ(mine, (std::vector<double>{-9.0, -9.0, 6.0, -9.0, -9.0}));
  // The range includes its start and excludes its end: 1 to 4 sets columns 1, 2 and 3. A start at
  // or beyond the end, as in the two calls below, sets nothing.
  dfltabfilldefault(table, mine.data(), 1, 4);
  EXPECT_EQ(mine, (std::vector<double>{-9.0, 1.0, 1.0, 1.0, -9.0}));
  dfltabfilldefault(table, mine.data(), 4, 4);
  dfltabfilldefault(table, mine.data(), 5, 0);
  EXPECT_EQ(mine[4], -9.0);
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, HashTreatsNegativeZeroAsZero) {
  dfltab *table = make(4, 3, 1.0);
  const int32_t idx[] = {1, 2};
  // With default 1.0 both zeros are real entries, so the two rows differ only in the sign of a
  // stored zero.
  const double plus[] = {0.0, 3.5}, minus[] = {-0.0, 3.5};
  ASSERT_EQ(dfltabsetrow(env, table, 1, 2, idx, plus), 0);
  ASSERT_EQ(dfltabsetrow(env, table, 2, 2, idx, minus), 0);
  uint64_t h0 = 12345, h1 = 12345, h2 = 12345;
  ASSERT_EQ(dfltabhashrow(env, table, 0, &h0), 0);
  EXPECT_EQ(h0, 12345u);
  ASSERT_EQ(dfltabhashrow(env, table, 1, &h1), 0);
  ASSERT_EQ(dfltabhashrow(env, table, 2, &h2), 0);
  EXPECT_EQ(h1, h2);
  EXPECT_NE(h1, 12345u);
  EXPECT_EQ(h1, referencehash(12345, sparserow{{1, 2}, {0.0, 3.5}}));
  dfltabfree(env, &table);
}

TEST_F(DfltabTest, FailedAllocationsKeepRowsIntact) {
  // Each budget from 0 to 6 must fail, so creation stops at a different allocation in each pass.
  for (int64_t budget = 0; budget < 7; ++budget) {
    allowallocs(budget);
    // A junk value that is not null, so the null check below shows that the failed create cleared
    // the pointer itself.
    dfltab *table = reinterpret_cast<dfltab *>(&alloc);
    EXPECT_EQ(dfltabcreate(env, &table, 4, 3, 0.0), ZLV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(table, nullptr);
  }
  unlimitedallocs();
  dfltab *table = make(6, 2, 0.0);
  const int32_t idx[] = {0, 4};
  const double val[] = {1.0, 2.0};
  ASSERT_EQ(dfltabsetrow(env, table, 0, 2, idx, val), 0);
  double *dense = open(table, 0, 1);
  // None of the six values is the default, so packing needs six slots where two are stored and has
  // to allocate.
  for (int32_t j = 0; j < 6; ++j) dense[j] = j + 10.0;
  // Packing fails: the open fails, row 0 stays open with its old stored entries.
  for (int64_t budget = 0; budget < 2; ++budget) {
    allowallocs(budget);
    double *other = reinterpret_cast<double *>(&alloc);
    EXPECT_EQ(dfltabopenrow(env, table, 1, 0, &other), ZLV_ERROR_OUT_OF_MEMORY);
    unlimitedallocs();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(table->openrow, 0);
    EXPECT_EQ(table->rowcnt[0], 2);
    EXPECT_EQ(std::vector<int32_t>(table->rowidx[0], table->rowidx[0] + 2),
              (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(table->rowval[0][1], 2.0);
  }
  // With memory back the same open succeeds, and the packed row shows that the dense values
  // outlived both failures.
  open(table, 1, 0);
  EXPECT_EQ(stored(table, 0).idx, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  const int32_t more[] = {5, 4, 3, 2, 1, 0, 6, 7};
  const double vals[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // One allocation succeeds and the next fails, so the row must not be touched until the memory
  // for the whole change is there.
  allowallocs(1);
  EXPECT_EQ(dfltabsetrow(env, table, 0, 8, more, vals), ZLV_ERROR_OUT_OF_MEMORY);
  unlimitedallocs();
  EXPECT_EQ(stored(table, 0).idx, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  allowallocs(0);
  EXPECT_EQ(dfltabsetnrows(env, table, 50), ZLV_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(dfltabsetncols(env, table, 50), ZLV_ERROR_OUT_OF_MEMORY);
  unlimitedallocs();
  EXPECT_EQ(table->nrows, 2);
  EXPECT_EQ(table->ncols, 6);
  EXPECT_EQ(stored(table, 0).idx.size(), 6u);
  dfltabfree(env, &table);
}

// Random operations against dense reference rows; only rows opened for writing are changed
// through the dense array.
TEST_F(DfltabTest, RandomOperationsMatchDenseReferenceRows) {
  const double dflt = 1e101;
  std::mt19937 rng(4242);
  // n counts columns and m counts rows; both may drop to 0 during the run.
  int32_t n = 12, m = 5;
  dfltab *table = make(n, m, dflt);
  std::vector<std::vector<double>> ref(m, std::vector<double>(n, dflt));
  double *dense = nullptr;
  // openrow and writable mirror the table's state, so the test writes through dense only while the
  // table will keep the change.
  int32_t openrow = -1;
  bool writable = false;
  // Returns the default or 0.0 about one time in six each, otherwise a multiple of 0.25 from -25.0
  // to 24.75. Those are exact in binary, so comparing with == is sound.
  auto value = [&] {
    uint32_t pick = rng() % 6;
    if (pick == 0) return dflt;
    if (pick == 1) return 0.0;
    return static_cast<double>(static_cast<int>(rng() % 200) - 100) / 4.0;
  };
  auto expectrow = [&](int32_t row) {
    sparserow expect;
    for (int32_t j = 0; j < n; ++j) {
      if (ref[row][j] != dflt) {
        expect.idx.push_back(j);
        expect.val.push_back(ref[row][j]);
      }
    }
    return expect;
  };

  for (int op = 0; op < 20000; ++op) {
    uint32_t kind = rng() % 20;
    int32_t row = m > 0 ? static_cast<int32_t>(rng() % m) : 0;
    if (kind < 6 && m > 0) {
      int32_t write = rng() % 3 != 0;
      dense = open(table, row, write);
      // A newly opened row starts with its own flag, while reopening the open row can only add
      // write permission.
      if (row != openrow) writable = write;
      writable = writable || write;
      openrow = row;
      ASSERT_EQ(std::vector<double>(dense, dense + n), ref[row]);
    } else if (kind < 11 && openrow >= 0 && writable && n > 0) {
      int32_t j = static_cast<int32_t>(rng() % n);
      dense[j] = ref[openrow][j] = value();
    } else if (kind < 14 && m > 0) {
      ASSERT_EQ(stored(table, row), expectrow(row)) << "row " << row;
      // The expected hash is computed before the call, because the call updates h in place.
      uint64_t h = rng(), expecth = referencehash(h, expectrow(row));
      ASSERT_EQ(dfltabhashrow(env, table, row, &h), 0);
      ASSERT_EQ(h, expecth);
    } else if (kind < 16 && m > 0) {
      std::vector<int32_t> cols(n);
      std::iota(cols.begin(), cols.end(), 0);
      std::shuffle(cols.begin(), cols.end(), rng);
      // Takes 0 to n distinct columns in shuffled order, which covers both an empty and a full
      // row.
      cols.resize(rng() % (n + 1));
      std::vector<double> vals;
      // Setting a row replaces it entirely, so columns not chosen fall back to the default.
      std::fill(ref[row].begin(), ref[row].end(), dflt);
      for (int32_t j : cols) {
        double v = value();
        // expectrow leaves out default values, so a stored default would make the two sides
        // differ.
        if (v == dflt) v = 3.0;  // given entries are stored even when equal to the default
        vals.push_back(v);
        ref[row][j] = v;
      }
      ASSERT_EQ(dfltabsetrow(env, table, row, static_cast<int32_t>(cols.size()), cols.data(),
                             vals.data()),
                0);
      if (row == openrow) openrow = -1;
    } else if (kind == 16) {
      int32_t newn = static_cast<int32_t>(rng() % 16);
      ASSERT_EQ(dfltabsetncols(env, table, newn), 0);
      for (auto &r : ref) r.resize(newn, dflt);
      n = newn;
      // The row stays open through a column change, but the array may have moved, so the old
      // pointer must not be used again.
      if (openrow >= 0) dense = table->dense;
    } else if (kind == 17) {
      int32_t newm = static_cast<int32_t>(rng() % 8);
      ASSERT_EQ(dfltabsetnrows(env, table, newm), 0);
      ref.resize(newm, std::vector<double>(n, dflt));
      m = newm;
      if (openrow >= newm) openrow = -1;
    } else if (kind == 18 && m > 0) {
      std::vector<double> mine(n, -1.0), expect(n, -1.0);
      for (int32_t j = 0; j < n; ++j) {
        if (ref[row][j] != dflt) expect[j] = ref[row][j];
      }
      ASSERT_EQ(dfltabrowtodense(env, table, row, mine.data()), 0);
      ASSERT_EQ(mine, expect);
    }
  }
  // Reading the rows also packs one that is still open with unsaved writes.
  for (int32_t row = 0; row < m; ++row) ASSERT_EQ(stored(table, row), expectrow(row));
  dfltabfree(env, &table);
}

}  // namespace
}  // namespace zelvon::test

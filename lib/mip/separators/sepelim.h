// The passes that zero-half and mod-k cuts run over their row systems (rows reduced modulo k,
// parity rows for k = 2) before the elimination proper: every column held by a single row moves
// into that row's slack, then rows with the same entries are merged (different right-hand side
// residues: the row with the smaller slack is subtracted from the other, which keeps no entry)
// or dropped (equal residues: the one with the larger slack goes), then the singleton pass runs
// again.
//
// The system Z gives rows (records with deleted and slack), colcount, n and ops (the work
// counter). The operations O give:
//   entries(row)     the row's entries, ordered and comparable with < and !=
//   rhsres(row)      the residue of its right-hand side
//   singleton(c)     the singleton step of column c (called when colcount[c] is 1)
//   subtract(t, s)   row t becomes t - s
//   drop(t)          row t leaves the system
//   singletonwork    work per column of a singleton pass
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zelvon {

template <class Z, class O>
void sepelimsingletons(Z &z, O &ops) {
  for (int32_t c = 0; c < z.n; ++c) {
    if (z.colcount[c] == 1) ops.singleton(c);
  }
  z.ops += O::singletonwork * static_cast<double>(z.n);
}

template <class Z, class O>
void sepelimduplicates(Z &z, O &ops) {
  std::vector<int32_t> order;
  for (int32_t t = 0; t < static_cast<int32_t>(z.rows.size()); ++t) {
    if (!z.rows[t].deleted && !ops.entries(z.rows[t]).empty()) order.push_back(t);
  }
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    if (ops.entries(z.rows[a]) != ops.entries(z.rows[b])) {
      return ops.entries(z.rows[a]) < ops.entries(z.rows[b]);
    }
    return a < b;
  });
  z.ops += 5.0 * static_cast<double>(order.size());
  for (size_t q = 0; q + 1 < order.size(); ++q) {
    const int32_t a = order[q];
    const int32_t b = order[q + 1];
    const auto &ra = z.rows[a];
    const auto &rb = z.rows[b];
    if (ra.deleted || rb.deleted || ops.entries(ra).empty() || ops.entries(ra) != ops.entries(rb)) {
      continue;
    }
    z.ops += 23.0 * static_cast<double>(ops.entries(ra).size());
    if (ops.rhsres(ra) != ops.rhsres(rb)) {
      // The row with the larger slack (the later one on a tie) becomes one without entries;
      // the other carries on as the row of these entries.
      const bool intoa = ra.slack > rb.slack;
      if (intoa) {
        ops.subtract(a, b);
        order[q + 1] = b;
      } else {
        ops.subtract(b, a);
        order[q + 1] = a;
      }
    } else if (rb.slack >= ra.slack + 1e-6) {
      ops.drop(b);
      order[q + 1] = a;
    } else {
      ops.drop(a);
    }
  }
}

template <class Z, class O>
void sepelimpresolve(Z &z, O &ops) {
  sepelimsingletons(z, ops);
  sepelimduplicates(z, ops);
  sepelimsingletons(z, ops);
}

}  // namespace zelvon

// Clique cover of conflict pairs: pairs of literals that cannot both be true are merged into
// larger cliques. Every triangle holding at least two open pairs (tag >= 0) seeds a clique,
// which then grows greedily by literals in conflict with all of its members. The record tells
// for each tag (an input pair, or a row that produced a pair) whether it was absorbed into a
// larger clique (-1) or owns clique k (k > 0).
//
// Literals are numbered 0 .. 2a - 1 for a columns; which number stands for which literal is the
// caller's choice. A pair (p, q) is stored in p's adjacency list only, so callers give each
// pair with its smaller literal first.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// Tag of a pair that comes from a clique row of more than two literals: it never seeds.
inline constexpr int32_t CLQ_TAGLARGEROW = -1999999999;
// Tag of a pair absorbed into a clique.
inline constexpr int32_t CLQ_TAGUSED = -2000000000;
// Mark of a member added by extension while a seed is processed.
inline constexpr int64_t CLQ_MARKMEMBER = -2000000000;

// Allocated zeroed; every array belongs to the record and is freed by precliquefree.
struct cliquegraph {
  int64_t *adjbeg;     // 2a + 1: start of each literal's adjacency in adjlit
  int32_t *adjlit;     // m: neighbour literal of each entry (larger than the list's literal)
  int32_t *adjtag;     // m: >= 0 a pair not yet used; negative once used or from a larger row;
                       // the bitwise complement of its tag for the pair that seeded a clique
  double *adjwt;       // m or null: weight of each entry
  int64_t *litmark;    // 2a, zero between seeds: adjacency position + 1 of a seed's neighbour,
                       // -2 .. -(clique size) for live candidates, CLQ_MARKMEMBER for added members
  int32_t *litscore;   // 2a: open pair edges of a candidate into the growing clique
  int64_t *tagstatus;  // ntags: 0 untouched, -1 subsumed, k > 0 owns clique k (1-based)
  int64_t *cliquebeg;  // ntags + 1: start of each clique in cliquelit; cliquebeg[0] = 0
  double *cliquewt;    // ntags or null: weight of each clique
  int32_t *cliquelit;  // cliquecap: members of all cliques, clique after clique
  int64_t ncliques;    // cliques found so far
  int64_t cliquecap;   // capacity of cliquelit, 1024 at creation
  // Sizes of the record.
  int32_t nlits;  // 2a
  int64_t ntags;
  int64_t npairs;  // m
};

// Builds the record of m pairs (pairs[2k], pairs[2k + 1], smaller literal first) over a columns
// with ntags tag slots; tags null: pair k carries tag k; weights may be null. Equal pairs are
// merged (one tag survives, the larger weight is kept; a pair also found in a larger clique row
// loses its tag). 0 or 10001 (nothing returned on failure).
int precliquegraph(ZLVenv *env, cliquegraph **out, int64_t ntags, int32_t a, int64_t m,
                   const int32_t *pairs, const int32_t *tags, const double *weights, workctr *work);

// Runs seed literal s: each open pair (s, v) that closes a triangle with another open pair
// starts a clique, grown greedily. buffer holds at least a ints. 0, or 10001 when the member
// list cannot grow (ncliques and cliquecap stay consistent, the record can be freed).
int precliqueseed(ZLVenv *env, cliquegraph *g, int32_t *buffer, int32_t s, workctr *work);

// Frees the arrays and the record and clears the pointer; a null pointer is ignored.
void precliquefree(ZLVenv *env, cliquegraph **gP);

// Clique cover of m pairs over a columns: the merged cliques in the order found, then every
// untouched pair (input order) as a clique of two with its own weight; absorbed and duplicate
// pairs do not appear. Outputs (cleared at entry, allocated through the environment, freed by
// the caller with envfree): *k cliques, *merged (may be null) of them merged, *starts (k + 1),
// *members, *cweights (k; may be null, asking for them requires weights). 0 or 10001 (outputs
// empty).
int precliquecover(ZLVenv *env, int32_t a, int64_t m, const int32_t *pairs, const double *weights,
                   int64_t *k, int64_t *merged, int64_t **starts, int32_t **members,
                   double **cweights, workctr *work);

}  // namespace zelvon

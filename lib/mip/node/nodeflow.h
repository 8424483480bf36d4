// Fixed-charge network flow structure: arc columns that carry flow between two conservation
// rows, each switched on by a gate binary through a row x_arc - M y <= 0. Found once at search
// set-up; at every node, open arcs whose capacity never binds must not form a cycle, and a free
// arc parallel to a path of such arcs is never worth its gate.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct mipworker;
struct workctr;

// Column states.
enum : int32_t {
  FLOW_GATE = 1,    // a binary that switches one arc
  FLOW_CAPARC = 2,  // an arc whose capacity may bind
  FLOW_ARC = 3,     // an arc whose capacity never binds (uncapacitated)
  FLOW_CAND = 4,    // detection only: an arc candidate not yet oriented
  FLOW_TREE = 6,    // node step only: an arc of the open forest
};
// Row codes of conservation rows: an arc with coefficient a enters the row's node when
// (code FLOW_INPOS and a > 0) or (code FLOW_INNEG and a < 0), and leaves it otherwise.
constexpr int32_t FLOW_INPOS = -2;
constexpr int32_t FLOW_INNEG = -3;

struct flowstruct {
  int32_t narcs;     // arc columns (states 2 and 3)
  int32_t n;         // columns
  int32_t m;         // rows
  int32_t *state;    // n: the column states above; other values are no part of the structure
  int32_t *rowmap;   // m: the gate column of a gate row, FLOW_INPOS/FLOW_INNEG, else -1
  int32_t *partner;  // n: the gate of an arc, the arc of a gate, else -1
};

// Looks for the structure in the search's problem over its current global bounds and keeps it
// in the search (search->flow) when its uncapacitated arcs exceed a tenth of the columns. The
// detection reads the row activities of the search's domain. 0 or 10001 (nothing kept).
int nodeflowdetect(mipsearch *search, workctr *work);
void nodeflowfree(ZLVenv *env, flowstruct **flowP);

// The node step over the local bounds of the worker's domain (propagated): *pruned 1 when the
// node's open uncapacitated arcs form a cycle, or a free uncapacitated arc parallel to a path of
// them shows that every point of the node is beaten by another point. Otherwise gates of free
// uncapacitated arcs parallel to such a path are fixed to 0 in the domain, and after an up branch
// on a gate, gates that short cycles through its arc show never worth opening. Every point that
// is dropped is beaten, strictly in objective, by a point outside the dropped part. 0 or 10001.
int nodeflowfix(mipworker *worker, mipnode *node, int *pruned, workctr *work);

}  // namespace zelvon

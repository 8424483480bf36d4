// Node files: when the open nodes take more memory than NodefileStart (gigabytes) allows, the
// worse half of the queue's nodes is flattened (each record carries every bound change of its
// path, so it no longer needs its ancestors), packed into one batch, compressed with zlib and
// written to one file in a private directory under NodefileDir. The queue keeps a small record
// per batch with its best bound and reads a batch back, whole, as soon as it holds a node better
// than the best node in memory. Nothing is released before its batch is safely on disk, and a
// batch read back is checked record by record against the model's sizes.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct mipsearch;
struct nodequeue;
struct workctr;

struct nodefilerec {
  int32_t number;    // in the file name
  int32_t count;     // nodes of the batch
  double bestbound;  // smallest node bound of the batch
  uint64_t rawsize;  // bytes of the packed batch
  uint64_t compsize;  // bytes of the file
};

// Moves the worse half of the queue into a node file when node memory exceeds NodefileStart.
// A failure to create the directory or to write keeps every node in memory (with a warning)
// and stops further spilling. 0 or 10001.
int nodefilespill(mipsearch *search, workctr *work);
// Reads batch k back into the queue and deletes its file. 0, 10001 or 10019 (a file that cannot
// be read or does not hold valid node records; its nodes are then lost and the search's answer
// is no longer proven).
int nodefileload(mipsearch *search, int32_t k, workctr *work);
// Smallest bound over the batches on disk, 1e100 without any; and their node count.
double nodefilebestbound(const nodequeue *queue, int32_t *best);
double nodefilecount(const nodequeue *queue);
// Deletes the batches whose best node is cut off (every batch when cutoff is -1e100).
void nodefileprune(nodequeue *queue, double cutoff);
// Deletes every node file and the directory.
void nodefilefreeall(ZLVenv *env, nodequeue *queue);

}  // namespace zelvon

// Node files: when the open and kept nodes take more memory than NodefileStart (gigabytes)
// allows, batches of the queue's worst nodes (about 4 MB of node memory each; at least 10 nodes
// stay) are flattened (each record carries the bounds its path tightened beyond the global
// bounds, so it no longer needs its ancestors), packed into one batch, compressed with zlib and
// written to one file in a private directory under NodefileDir. The queue keeps a small record
// per batch with its best bound and reads a batch back, whole, as soon as it holds a node better
// than the best node in memory. A batch is stored raw when compression does not make it smaller,
// and stays in memory when files are disabled or cannot be written (the search then ends with
// 10019). A batch read back is checked against its checksum and record by record against the
// model's sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodequeue;
struct workctr;

// One batch of nodes moved out of memory (an entry of the queue's node-file heap, ordered by
// best bound).
struct nodefilerec {
  int32_t number;     // in the file name; -1 while the batch is held in memory
  int32_t count;      // nodes of the batch
  double bestbound;   // smallest node bound of the batch
  uint64_t rawsize;   // bytes of the packed batch
  uint64_t compsize;  // bytes of its zlib stream, 0 when it is stored raw
  uint32_t check;     // Adler-32 of the stored bytes, checked when they are read back
  unsigned char *data;  // the stored bytes while in memory (owned), NULL once they are on disk
};

// Moves batches of the worst open nodes out of memory while node memory exceeds NodefileStart;
// only the user's own search does (not a sub-MIP or a background job's search), and only with
// NodefileDir named. 0, or the first error of a batch (10001, or 10019 from nodefilewrite):
// every node of a batch that failed is still held, in the queue or in the batch's record.
int nodefilespill(mipsearch *search, workctr *work);
// Takes over the packed batch *buf of count records and rawsize bytes (*buf becomes NULL),
// compresses it when that makes it smaller and writes it to a new node file, creating the
// private directory on the first write; with the queue's files disabled (nofiles) the batch
// stays in memory. Its record joins the node-file heap in every case but 10001 for the heap
// itself: a batch that cannot be written stays in memory. 0, 10001 or 10019 (directory, open or
// write failed; the message names it).
int nodefilewrite(mipsearch *search, int32_t count, uint64_t rawsize, unsigned char **buf,
                  double bestbound);
// Makes the node independent of its ancestors: its header's changes become the bounds its path
// tightened beyond the search's current global bounds (bound changes, then zero-fixes, then
// one-fixes). The parent link stays. 0 or 10001 (the node keeps its header).
int nodeflatten(mipnode **node, workctr *work);
// Writes the record of the node's own header at dest (nodefilerecsize bytes).
void nodefilepack(const mipnode *node, unsigned char *dest);
// Takes batch k out of the node-file heap, reads it back into the queue (from its file or from
// memory) and deletes it; a batch whose best bound reaches the cutoff is deleted unread. 0, 10001
// or 10019 (a file that cannot be read or bytes that are not the ones stored; its nodes are
// then lost and the search's answer is no longer proven).
int nodefileload(mipsearch *search, int32_t k, workctr *work);
// The best bound of the node-file heap's top batch (*best 0; 1e100 and -1 without batches), and
// the node count of all batches.
double nodefilebestbound(const nodequeue *queue, int32_t *best);
double nodefilecount(const nodequeue *queue);
// Deletes the batches whose best node is cut off (every batch when cutoff is -1e100).
void nodefileprune(nodequeue *queue, double cutoff);
// Deletes every batch, its file and the directory.
void nodefilefreeall(ZLVenv *env, nodequeue *queue);

// The records of a batch: every node flattened against the search's current global bounds,
// with its own data and stored basis. *buf is allocated from the search's environment (the
// caller frees it). 0 or 10001.
int nodefilepackbatch(mipsearch *search, mipnode *const *nodes, int32_t count, unsigned char **buf,
                      uint64_t *size);
// Rebuilds count nodes (without parents) from a batch; every record is checked against the
// bytes left and the sizes of the search it joins, its stored size must be the one of its
// counts, and the batch must end with the last record. A node joins the search its record
// names (the active search for the main search's index, or the running search copy of that
// index; a record naming no running search is damaged); with mainflag set it joins the
// search's active search whatever the record names. On failure no node is left behind. 0,
// 10001 or 10019.
int nodefileunpackbatch(mipsearch *search, const unsigned char *buf, uint64_t size, int32_t count,
                        int mainflag, mipnode **nodes);
// Bytes of the node's record as its own header holds it (a flattened or restored node):
// 96 + B + 4 (z + o) + 13 c rounded down to a multiple of 4, with c bound changes, z zero-fixes
// and o one-fixes, and B = 4 floor((2 C + r + 31) / 32) for a stored basis of r > 0 rows over
// the search's C columns (0 otherwise).
uint64_t nodefilerecsize(const mipnode *node);

// Injected conditions for tests of the node-file paths: the node memory that makes one batch
// (4e6 bytes normally) and failures that fire once, on the k-th occurrence of their operation
// (0 never): creating the directory, writing a batch, reading one back, a written file with one
// byte changed, a written file cut short; and, when nocompress is set, no compression (batches
// are stored raw).
struct nodefilefaults {
  double batchbytes;
  int32_t mkdirfail;
  int32_t writefail;
  int32_t readfail;
  int32_t corrupt;
  int32_t truncate;
  int32_t nocompress = 0;
};
// NULL restores the normal behaviour. Not for concurrent use.
void nodefilesetfaults(const nodefilefaults *faults);
// The failures still to fire (a count above 0 has not been reached yet).
void nodefilegetfaults(nodefilefaults *faults);

}  // namespace zelvon

// Byte images of presolve transforms: a self-contained copy of one transform (its scalar
// fields, maps and reduction records) that the distributed exchange hands between searches,
// within one process or over the wire. Native byte order, no alignment; the image carries the
// primal mapping only, so a transform rebuilt from it uncrushes points exactly as the original
// does, while the dual data of full-form records is not carried.
//
// Record kinds 5 to 8, 12, 21 and 22, and kind-18 records holding an expression, have no image:
// a transform holding one cannot be imaged (nodepacksize gives 0, nodepack 10024), so no
// reduction is ever dropped silently.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct pretrans;

// Bytes of the transform's image; 0 when the transform is NULL or holds a record without an
// image (every image has at least 140 bytes).
uint64_t nodepacksize(const pretrans *trans);
// Writes the image into buf, which holds nodepacksize(trans) bytes. 0, 10002 (NULL argument) or
// 10024 (a record without an image; nothing is written).
int nodepack(const pretrans *trans, unsigned char *buf);
// Builds a new transform from an image of len bytes; the image's size field must equal len.
// The image is untrusted: every count, length and index is checked against the bytes left and
// the map lengths, and the records must end exactly at the image's end. The rebuilt transform
// is complete and indexed. 0 (*out set), 10001, 10002, or 10019 with an error message for an
// image that is malformed (*out NULL, nothing left allocated).
int nodeunpack(ZLVenv *env, const unsigned char *image, uint64_t len, pretrans **out);

}  // namespace zelvon

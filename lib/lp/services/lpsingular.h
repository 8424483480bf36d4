// Approximate singular vectors of the simplex basis for its smallest singular value, by inverse
// iteration with the exported basis solves. The exported entry is ZLVsingularvectors
// (zelvon_c.h); nothing else is offered.
#pragma once

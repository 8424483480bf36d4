// Progress values of running interior-point and first-order solves for callback queries at
// where 7 (barrier work area) and where 10 (PDHG work record); other codes answer 10011.
#pragma once

namespace zelvon {

// Writes the value of what code 7001 to 7006 from the barrier work area.
int barcbinfo(const void *barwork, int what, void *result);
// Writes the value of what code 10001 to 10006 from the PDHG work record.
int pdhgcbinfo(const void *pdhgwork, int what, void *result);

}  // namespace zelvon

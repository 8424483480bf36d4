// Whether two distributed worker environments were given the same server.
#pragma once

#include "env/envlife/envrec.h"

namespace zelvon {

// The worker address of a later environment among workers[0..count-1] whose address equals an
// earlier one's, or NULL when every connected worker runs on a server of its own. Environments
// without a connection (empty slots, local environments) are passed over.
const char *rmtdupserver(int count, ZLVenv *const *workers);

}  // namespace zelvon

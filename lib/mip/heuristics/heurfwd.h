// The records a heuristic's entry points take, declared for the headers that only pass them on.
#pragma once

namespace zelvon {

struct heurargs;
struct mipnode;
struct mipworker;
struct workctr;

}  // namespace zelvon

// What the parameter layer offers the other areas: the static table and its binding, the
// internal setters, limits, resets and copies, and the parameter and settings files.
#pragma once

#include "env/params/parfile.h"
#include "env/params/partable.h"

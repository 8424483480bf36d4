// The LP driver: lpsolve with its parameter handling, presolve and postsolve, warm starts from
// given bases, automatic method choice, disconnected pieces solved apart, result messages, and the
// model data in the caller's form.
#pragma once

#include "lp/driver/lpcomponents.h"
#include "lp/driver/lpmethod.h"
#include "lp/driver/lpmodeldata.h"
#include "lp/driver/lppostsolve.h"
#include "lp/driver/lpresult.h"
#include "lp/driver/lpsolve.h"
#include "lp/driver/lpwarm.h"

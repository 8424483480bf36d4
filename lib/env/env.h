// What the environment area offers the others: the environment record, parameter ids and
// values, the parameter interface, the environment lifecycle, sub-environments and the attribute
// table with its interface.
#pragma once

#include "env/attrfiles.h"
#include "env/attrhandlers.h"
#include "env/attrindex.h"
#include "env/attrinterface.h"
#include "env/attrquality.h"
#include "env/attrresults.h"
#include "env/attrstats.h"
#include "env/attrtable.h"
#include "env/envlife.h"
#include "env/envrec.h"
#include "env/parameters.h"
#include "env/params.h"
#include "env/parsaver.h"
#include "env/subenv.h"

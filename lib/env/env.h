// What the environment area offers the others: the environment record, parameter ids and
// values, the parameter interface, the environment lifecycle, sub-environments and the attribute
// table with its interface.
#pragma once

#include "env/attrs/attrfiles.h"
#include "env/attrs/attrhandlers.h"
#include "env/attrs/attrindex.h"
#include "env/attrs/attrinterface.h"
#include "env/attrs/attrquality.h"
#include "env/attrs/attrresults.h"
#include "env/attrs/attrstats.h"
#include "env/attrs/attrtable.h"
#include "env/envlife/envlife.h"
#include "env/envlife/envrec.h"
#include "env/params/parameters.h"
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/envlife/subenv.h"

"""The modelling objects of zelvonpy: environments and parameters, model elements, linear,
quadratic and nonlinear expressions, temporary constraints, columns, tupledict and tuplelist,
and the trampolines through which the library calls back into Python."""

import fnmatch
import itertools
import math
import numbers
import sys
import threading
import weakref

from libc.stdlib cimport malloc, free

from zelvonpy._capi cimport *
from zelvonpy._util cimport _Handle, _ptr, _wrapptr
from zelvonpy._exception cimport _get_env_errormsg_string, _get_model_errormsg_string

from zelvonpy._exception import ZelvonError
from zelvonpy._zlv import ZLV
from zelvonpy._util import _isscalar, _isstr, _stringtobytes, _bytestostring
from zelvonpy._propkit import _getattr, _setattr

include "core_env.pxi"
include "core_elements.pxi"
include "core_linexpr.pxi"
include "core_quadexpr.pxi"
include "core_nlexpr.pxi"
include "core_constr.pxi"
include "core_dicts.pxi"
include "core_callback.pxi"

# The C-level types and trampolines of _core that the other extension modules bind.

from zelvonpy._capi cimport ZLVmodel

cdef class _Element:
    cdef public object _cmodel
    cdef public object _model

cdef class Var(_Element):
    cdef public int _colno
    cdef public object _namehint

cdef class Constr(_Element):
    cdef public int _rowno

cdef class QConstr(_Element):
    cdef public int _qconstrno

cdef class SOS(_Element):
    cdef public int _sosno

cdef class GenConstr(_Element):
    cdef public int _genconstrno

cdef class NLConstr(_Element):
    cdef public int _nlconstrno

cdef class LinExpr:
    cdef public list _coeffs
    cdef public list _vars
    cdef public double _constant

cdef class QuadExpr:
    cdef public LinExpr _linexpr
    cdef public list _coeffs
    cdef public list _vars1
    cdef public list _vars2

cdef void logcallbackstub(const char *msg, void *data) noexcept with gil
cdef int callbackstub(ZLVmodel *model, void *cbdata, int where, void *usrdata) noexcept with gil
cdef int tunercallbackstub(ZLVmodel *model, void *cbdata, int where,
                           void *usrdata) noexcept with gil

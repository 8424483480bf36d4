# Handle objects and the C-level handle functions of _util, shared by the extension modules.

cdef class _Handle:
    cdef void *ptr

cdef void *_ptr(object handle) except *
cdef object _wrapptr(void *pointer)

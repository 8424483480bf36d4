"""Handle objects, string conversions and small type and shape helpers of zelvonpy."""

import numbers

cdef class _Handle:
    """Holds one library pointer; two handles are equal when they hold the same pointer."""

    def __eq__(self, other):
        if not isinstance(other, _Handle):
            return NotImplemented
        return self.ptr == (<_Handle>other).ptr

    def __ne__(self, other):
        if not isinstance(other, _Handle):
            return NotImplemented
        return self.ptr != (<_Handle>other).ptr

    def __hash__(self):
        return hash(<size_t>self.ptr)

    def __repr__(self):
        return "<zelvonpy handle 0x%x>" % (<size_t>self.ptr)

    def __reduce__(self):
        raise TypeError("Library handles cannot be pickled")


cdef void *_ptr(object handle) except *:
    """The pointer a handle object holds; None (a freed model or environment) raises."""
    if handle is None:
        from zelvonpy._exception import ZelvonError
        raise ZelvonError(0, "Model has already been freed")
    if type(handle) is not _Handle:
        raise TypeError("expected a library handle, not %s" % type(handle).__name__)
    return (<_Handle>handle).ptr


cdef object _wrapptr(void *pointer):
    """A new handle object for pointer; the handle never frees what it holds."""
    cdef _Handle handle = _Handle.__new__(_Handle)
    handle.ptr = pointer
    return handle


def _stringtobytes(s):
    """The UTF-8 bytes of a name or text handed to the library as a NUL-terminated string."""
    if isinstance(s, bytes):
        data = s
    else:
        data = str(s).encode("utf-8")
    if b"\0" in data:
        raise ValueError("strings handed to Zelvon must not contain NUL characters")
    return data


def _bytestostring(data):
    """The text of bytes that the library returned."""
    return data.decode("utf-8", "replace")


def _isscalar(x):
    """True for the real numbers that expressions accept as constants."""
    t = type(x)
    if t is float or t is int:
        return True
    return isinstance(x, numbers.Real)


def _isstr(x):
    return isinstance(x, str)


def _broadcast_shapes(*shapes):
    """The shape that numpy broadcasting gives for the shapes, or ValueError."""
    import numpy
    return numpy.broadcast_shapes(*shapes)


def _all_refs_match(arrays):
    """True when every array of the iterable refers to the same object array."""
    first = None
    for a in arrays:
        if first is None:
            first = a
        elif a is not first:
            return False
    return True


def _axis_to_axeslist(axis, ndim):
    """The sorted list of non-negative axes that axis (None, an int or a tuple) names."""
    if axis is None:
        return list(range(ndim))
    if isinstance(axis, int):
        axis = (axis,)
    result = []
    for a in axis:
        a = int(a)
        if a < -ndim or a >= ndim:
            raise ValueError("axis %d is out of bounds for array of dimension %d" % (a, ndim))
        result.append(a % ndim)
    if len(set(result)) != len(result):
        raise ValueError("repeated axis")
    return sorted(result)


def _matmul_shape(shape1, shape2):
    """The shape of a matrix product of operands of the two shapes, numpy's rules."""
    if len(shape1) == 0 or len(shape2) == 0:
        raise ValueError("matmul: Input operand does not have enough dimensions")
    s1 = tuple(shape1) if len(shape1) > 1 else (1,) + tuple(shape1)
    s2 = tuple(shape2) if len(shape2) > 1 else tuple(shape2) + (1,)
    if s1[-1] != s2[-2]:
        raise ValueError("matmul: Input operand 1 has a mismatch in its core dimension 0 "
                         "(size %d is different from %d)" % (s2[-2], s1[-1]))
    batch = _broadcast_shapes(s1[:-2], s2[:-2])
    result = tuple(batch) + (s1[-2], s2[-1])
    if len(shape1) == 1:
        result = result[:-2] + result[-1:]
    if len(shape2) == 1:
        result = result[:-1]
    return result

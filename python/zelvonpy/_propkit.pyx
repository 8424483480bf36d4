"""Typed access to the library's attributes by name, for models and their elements."""

from libc.stdlib cimport malloc, free

from zelvonpy._capi cimport *
from zelvonpy._exception cimport _get_env_errormsg_string, _get_model_errormsg_string
from zelvonpy._util cimport _ptr

from zelvonpy._exception import ZelvonError
from zelvonpy._zlv import ZLV
from zelvonpy._util import _bytestostring, _isscalar, _stringtobytes


cdef inline ZLVmodel *_modelptr(obj) except *:
    return <ZLVmodel *>_ptr(obj._cmodel)


cdef object _readmap(double value):
    # The library's infinite bound reads as float infinity; its "no value" marker passes.
    zlv_inf = ZLV.INFINITY
    if value == ZLV.UNDEFINED:
        return value
    if value >= zlv_inf:
        return float("inf")
    if value <= -zlv_inf:
        return float("-inf")
    return value


cdef double _writemap(object value) except *:
    if value == float("inf"):
        return ZLV.INFINITY
    if value == float("-inf"):
        return -ZLV.INFINITY
    return float(value)


cdef object _noattr(obj, attrname):
    return AttributeError("'zelvonpy." + obj._typename + "' object has no attribute '" +
                          attrname + "'")


cdef char _asciichar(object text, object attrname) except? -1:
    # A character outside ASCII would be cut to another, valid character: refuse it.
    cdef Py_UCS4 c = text[0]
    if c > 127:
        raise AttributeError("Attribute '" + attrname + "' takes character value")
    return <char>c


def _geterrormsg(obj):
    """The last library error message of the model or environment that obj holds."""
    if hasattr(obj, "_cmodel"):
        return _get_model_errormsg_string(_ptr(obj._cmodel))
    if hasattr(obj, "_cenv"):
        return _get_env_errormsg_string(_ptr(obj._cenv))
    return ""


def _getattrinfo(obj, attrname):
    """(type, size, settable) of an attribute: data type, object kind, settable flag."""
    cdef int atype, asize, settable
    uattrname = _stringtobytes(attrname)
    if ZLVgetattrinfo(_modelptr(obj), uattrname, &atype, &asize, &settable) != 0:
        raise _noattr(obj, attrname)
    return (atype, asize, settable)


cdef object _checkelement(obj):
    cdef int cindex = obj.__cindex__()
    if cindex < -1:
        raise ZelvonError(0, obj._typename + " was removed from the model")
    if obj._cmodel is None:
        raise ZelvonError(0, "Model has already been freed")
    if cindex == -1:
        raise ZelvonError(0, obj._typename + " has not yet been added to the model")
    return cindex


def _getattr(obj, attrname, is_model=False):
    """The value of a model attribute (is_model true) or of an element's attribute."""
    cdef int error = 0
    cdef int ival = 0
    cdef double dval = 0.0
    cdef char *sval = NULL
    cdef char cval = 0
    cdef int cindex
    uattrname = _stringtobytes(attrname)
    value = None
    if is_model:
        attrtype, attrsize, settable = _getattrinfo(obj, attrname)
        if attrtype == 1:
            error = ZLVgetintattr(_modelptr(obj), uattrname, &ival)
            value = ival
        elif attrtype == 2:
            error = ZLVgetdblattr(_modelptr(obj), uattrname, &dval)
            value = _readmap(dval)
        elif attrtype == 3:
            error = ZLVgetstrattr(_modelptr(obj), uattrname, &sval)
            value = "" if error != 0 or sval == NULL else _bytestostring(<bytes>sval)
        else:
            raise _noattr(obj, attrname)
    else:
        cindex = _checkelement(obj)
        attrtype, attrsize, settable = _getattrinfo(obj, attrname)
        if attrsize != obj._typeenum:
            raise _noattr(obj, attrname)
        if attrtype == 0:
            error = ZLVgetcharattrelement(_modelptr(obj), uattrname, cindex, &cval)
            value = chr(<unsigned char>cval)
        elif attrtype == 1:
            error = ZLVgetintattrelement(_modelptr(obj), uattrname, cindex, &ival)
            value = ival
        elif attrtype == 2:
            error = ZLVgetdblattrelement(_modelptr(obj), uattrname, cindex, &dval)
            value = _readmap(dval)
        elif attrtype == 3:
            error = ZLVgetstrattrelement(_modelptr(obj), uattrname, cindex, &sval)
            value = "" if error != 0 or sval == NULL else _bytestostring(<bytes>sval)
        else:
            raise _noattr(obj, attrname)
    if error == ZLV.Error.OPTIMIZATION_IN_PROGRESS:
        raise AttributeError("Attribute '%s' cannot be queried while optimization is in "
                             "progress" % (attrname,))
    if error != 0:
        raise AttributeError(_geterrormsg(obj))
    return value


def _setattr(obj, attrname, newval, is_model=False):
    """Sets a model attribute (is_model true) or an element's attribute."""
    cdef int error = 0
    cdef int cindex
    uattrname = _stringtobytes(attrname)
    if is_model:
        attrtype, attrsize, settable = _getattrinfo(obj, attrname)
        if attrtype == 1:
            if not isinstance(newval, int):
                raise AttributeError("Attribute '" + attrname + "' takes integer value")
            error = ZLVsetintattr(_modelptr(obj), uattrname, <int>newval)
        elif attrtype == 2:
            if not _isscalar(newval):
                raise AttributeError("Attribute '" + attrname + "' takes double value")
            error = ZLVsetdblattr(_modelptr(obj), uattrname, _writemap(newval))
        elif attrtype == 3:
            if not isinstance(newval, str):
                raise AttributeError("Attribute '" + attrname + "' takes string value")
            error = ZLVsetstrattr(_modelptr(obj), uattrname, _stringtobytes(newval))
        else:
            return None
    else:
        cindex = _checkelement(obj)
        attrtype, attrsize, settable = _getattrinfo(obj, attrname)
        if attrsize != obj._typeenum:
            raise _noattr(obj, attrname)
        if settable == 0:
            raise AttributeError("Attribute '" + attrname + "' cannot be set")
        if attrtype == 0:
            if not isinstance(newval, str):
                raise AttributeError("Attribute '" + attrname + "' takes character value")
            error = ZLVsetcharattrelement(_modelptr(obj), uattrname, cindex,
                                          _asciichar(newval, attrname))
        elif attrtype == 1:
            if not isinstance(newval, int):
                raise AttributeError("Attribute '" + attrname + "' takes integer value")
            error = ZLVsetintattrelement(_modelptr(obj), uattrname, cindex, <int>newval)
        elif attrtype == 2:
            if not _isscalar(newval):
                raise AttributeError("Attribute '" + attrname + "' takes double value")
            error = ZLVsetdblattrelement(_modelptr(obj), uattrname, cindex, _writemap(newval))
        elif attrtype == 3:
            if not isinstance(newval, str):
                raise AttributeError("Attribute '" + attrname + "' takes string value")
            error = ZLVsetstrattrelement(_modelptr(obj), uattrname, cindex,
                                         _stringtobytes(newval))
        else:
            return None
    if error != 0:
        raise AttributeError(_geterrormsg(obj))
    return None


def _attrlist(cmodel, type):
    """The names of all attributes of object kind type, in the library's table order."""
    cdef ZLVmodel *model = <ZLVmodel *>_ptr(cmodel)
    cdef int numattrs = ZLVgetnumattributes(model)
    cdef char *sval = NULL
    cdef int attrsize = -1
    result = []
    for i in range(numattrs):
        ZLVgetattrname(model, i, &sval)
        if sval == NULL:
            continue
        attrname = _bytestostring(<bytes>sval)
        ZLVgetattrinfo(model, sval, NULL, &attrsize, NULL)
        if attrsize == type:
            result.append(attrname)
    return result


def _gettypedattrlist(obj, attrname, attrtype, inputlist):
    """The values of one attribute for the elements of the index list, in one library call."""
    cdef Py_ssize_t listlen = len(inputlist)
    cdef int n
    cdef int *cind = NULL
    cdef void *vals = NULL
    cdef int error = 0
    cdef double zlv_inf, zlv_undef, d
    uattrname = _stringtobytes(attrname)
    if listlen > 2147483647:
        raise OverflowError("too many elements for one attribute query")
    n = <int>listlen
    cind = <int *>malloc(max(n, 1) * sizeof(int))
    if cind == NULL:
        raise MemoryError()
    try:
        for i in range(n):
            cind[i] = inputlist[i]
        if attrtype == 0:
            vals = malloc(max(n, 1) * sizeof(char))
        elif attrtype == 1:
            vals = malloc(max(n, 1) * sizeof(int))
        elif attrtype == 2:
            vals = malloc(max(n, 1) * sizeof(double))
        elif attrtype == 3:
            vals = malloc(max(n, 1) * sizeof(char *))
        else:
            raise ValueError("Invalid attribute type %r" % (attrtype,))
        if vals == NULL:
            raise MemoryError()
        if attrtype == 0:
            error = ZLVgetcharattrlist(_modelptr(obj), uattrname, n, cind, <char *>vals)
        elif attrtype == 1:
            error = ZLVgetintattrlist(_modelptr(obj), uattrname, n, cind, <int *>vals)
        elif attrtype == 2:
            error = ZLVgetdblattrlist(_modelptr(obj), uattrname, n, cind, <double *>vals)
        else:
            error = ZLVgetstrattrlist(_modelptr(obj), uattrname, n, cind, <char **>vals)
        if error != 0:
            raise ZelvonError(error, obj)
        result = [None] * n
        if attrtype == 0:
            for i in range(n):
                result[i] = chr((<unsigned char *>vals)[i])
        elif attrtype == 1:
            for i in range(n):
                result[i] = (<int *>vals)[i]
        elif attrtype == 2:
            zlv_inf = ZLV.INFINITY
            zlv_undef = ZLV.UNDEFINED
            py_inf = float("inf")
            for i in range(n):
                d = (<double *>vals)[i]
                if d == zlv_undef:
                    result[i] = d
                elif d >= zlv_inf:
                    result[i] = py_inf
                elif d <= -zlv_inf:
                    result[i] = -py_inf
                else:
                    result[i] = d
        else:
            for i in range(n):
                if (<char **>vals)[i] == NULL:
                    result[i] = ""
                else:
                    result[i] = _bytestostring(<bytes>((<char **>vals)[i]))
        return result
    finally:
        free(cind)
        free(vals)


cdef char _listchar(object item) except? -1:
    cdef Py_UCS4 c
    if isinstance(item, str):
        if len(item) != 1:
            raise ValueError("expected a single character, not %r" % (item,))
        c = item[0]
        if c > 127:
            raise ValueError("expected an ASCII character, not %r" % (item,))
        return <char>c
    if isinstance(item, (bytes, bytearray)):
        if len(item) != 1:
            raise ValueError("expected a single character, not %r" % (item,))
        return <char>item[0]
    raise TypeError("expected a single character, not %s" % type(item).__name__)


def _settypedattrlist(obj, attrname, attrtype, indlist, newval):
    """Writes one attribute for the elements of the index list, in one library call."""
    cdef Py_ssize_t listlen = len(indlist)
    cdef int n
    cdef int *ind = NULL
    cdef void *vals = NULL
    cdef int error = 0
    cdef double zlv_inf
    uattrname = _stringtobytes(attrname)
    if listlen > 2147483647:
        raise OverflowError("too many elements for one attribute change")
    n = <int>listlen
    ind = <int *>malloc(max(n, 1) * sizeof(int))
    if ind == NULL:
        raise MemoryError()
    try:
        for i in range(n):
            ind[i] = indlist[i]
        if attrtype == 0:
            vals = malloc(max(n, 1) * sizeof(char))
            if vals == NULL:
                raise MemoryError()
            for i in range(n):
                (<char *>vals)[i] = _listchar(newval[i])
            error = ZLVsetcharattrlist(_modelptr(obj), uattrname, n, ind, <char *>vals)
        elif attrtype == 1:
            vals = malloc(max(n, 1) * sizeof(int))
            if vals == NULL:
                raise MemoryError()
            for i in range(n):
                (<int *>vals)[i] = newval[i]
            error = ZLVsetintattrlist(_modelptr(obj), uattrname, n, ind, <int *>vals)
        elif attrtype == 2:
            vals = malloc(max(n, 1) * sizeof(double))
            if vals == NULL:
                raise MemoryError()
            zlv_inf = ZLV.INFINITY
            pyinf = float("inf")
            for i in range(n):
                item = newval[i]
                if item == pyinf:
                    (<double *>vals)[i] = zlv_inf
                elif item == -pyinf:
                    (<double *>vals)[i] = -zlv_inf
                else:
                    (<double *>vals)[i] = float(item)
            error = ZLVsetdblattrlist(_modelptr(obj), uattrname, n, ind, <double *>vals)
        elif attrtype == 3:
            unewval = [_stringtobytes(v) for v in newval]
            if len(unewval) < n:
                raise IndexError("list index out of range")
            vals = malloc(max(n, 1) * sizeof(char *))
            if vals == NULL:
                raise MemoryError()
            for i in range(n):
                (<char **>vals)[i] = <char *>(<bytes>unewval[i])
            error = ZLVsetstrattrlist(_modelptr(obj), uattrname, n, ind, <char **>vals)
        else:
            return None
        if error != 0:
            raise AttributeError(_geterrormsg(obj))
        return None
    finally:
        free(ind)
        free(vals)


def _prefetchattr(obj, attrname, is_model=False):
    """Marks an attribute to be fetched with every status poll of a remote server."""
    cdef int error
    uattrname = _stringtobytes(attrname)
    attrtype, attrsize, settable = _getattrinfo(obj, attrname)
    if not is_model and attrsize != obj._typeenum:
        raise _noattr(obj, attrname)
    error = ZLVprefetchattr(_modelptr(obj), uattrname)
    if error != 0:
        raise AttributeError(_geterrormsg(obj))
    return None

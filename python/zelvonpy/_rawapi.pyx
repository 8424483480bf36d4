"""Bulk loading of whole models and of quadratic objective terms from typed arrays."""

from libc.stdint cimport int64_t, uint64_t

from zelvonpy._capi cimport *
from zelvonpy._exception cimport _get_env_errormsg_string, _get_model_errormsg_string
from zelvonpy._util cimport _ptr, _wrapptr

from zelvonpy._core import Env
from zelvonpy._exception import ZelvonError
from zelvonpy._model import Model
from zelvonpy._zlv import ZLV


def _check_platform():
    # The sizes the views rely on are fixed when the module is built.
    if sizeof(int) != 4:
        raise RuntimeError("Platform issue: sizeof(int) = %d" % sizeof(int))
    if sizeof(double) != 8:
        raise RuntimeError("Platform issue: sizeof(double) = %d" % sizeof(double))
    if sizeof(size_t) != 8:
        raise RuntimeError("Platform issue: sizeof(size_t) = %d" % sizeof(size_t))
    if sizeof(Py_ssize_t) != 8:
        raise RuntimeError("Platform issue: sizeof(ptrdiff_t) = %d" % sizeof(Py_ssize_t))
    return None


cdef object _check_view(str name, object arr, str dtype, object length):
    try:
        view = memoryview(arr)
    except TypeError as e:
        raise TypeError("'" + name + "' (type " + str(type(arr)) + ") cannot be cast to a view") \
            from e
    if dtype == "int32":
        if view.format not in "il" or view.itemsize != 4:
            raise ValueError("'" + name + "' array must be int32 data type")
    elif dtype == "uint64":
        if view.format not in "ILQ" or view.itemsize != 8:
            raise ValueError("'" + name + "' array must be uint64 data type")
    elif dtype == "float64":
        if view.format not in "fd" or view.itemsize != 8:
            raise ValueError("'" + name + "' array must be float64 data type")
    else:
        raise ValueError("Invalid arguments to _check_view: dtype=" + repr(dtype))
    if view.ndim != 1:
        raise ValueError("'" + name + "' array must be 1 dimensional")
    if not view.c_contiguous:
        raise ValueError("'" + name + "' array must be C-contiguous")
    n = len(view)
    view.release()
    if length is not None and n != length:
        raise ValueError("'" + name + "' array must have length " + str(length))
    return n


cdef object _check_bytes(str name, object arr, object length):
    if not isinstance(arr, (bytes, bytearray)):
        raise TypeError("'" + name + "' (type " + str(type(arr)) + ") must have type 'bytes'")
    if len(arr) != length:
        raise ValueError("'" + name + "' must have length " + str(length))
    return None


cdef bint _access_in_range(const uint64_t[:] vbeg, const int[:] vlen, uint64_t size):
    """True when every column's entries lie inside the first size positions. The test runs
    in unsigned arithmetic, so that no start near 2**64 can wrap around the bound."""
    cdef Py_ssize_t n = vbeg.shape[0]
    cdef Py_ssize_t i
    cdef uint64_t b
    cdef int length
    for i in range(n):
        b = vbeg[i]
        length = vlen[i]
        if b > <uint64_t>0x7fffffffffffffff:
            return False
        if length > 0 and (b > size or <uint64_t>length > size - b):
            return False
        if length <= 0 and b > size:
            return False
    return True


def _load_model_check_args(*, numvars, numconstrs, sense, rhs, vbeg, vlen, vind, vval,
                           modelname, objsense, objcon, obj, lb, ub, vtype):
    if numvars > ZLV.MAXINT:
        raise ValueError("'numvars' cannot be greater than {ZLV.MAXINT}")
    if numconstrs > ZLV.MAXINT:
        raise ValueError("'numconstrs' cannot be greater than {ZLV.MAXINT}")
    if obj is not None:
        _check_view("obj", obj, "float64", numvars)
    if lb is not None:
        _check_view("lb", lb, "float64", numvars)
    if ub is not None:
        _check_view("ub", ub, "float64", numvars)
    if vtype is not None:
        _check_bytes("vtype", vtype, numvars)
    _check_view("rhs", rhs, "float64", numconstrs)
    _check_view("vbeg", vbeg, "uint64", numvars)
    _check_view("vlen", vlen, "int32", numvars)
    _check_bytes("sense", sense, numconstrs)
    vind_length = _check_view("vind", vind, "int32", None)
    vval_length = _check_view("vval", vval, "float64", None)
    if vval_length != vind_length:
        raise ValueError("'vind' and 'vval' must be the same length")
    if not _access_in_range(memoryview(vbeg).cast("B").cast("Q"),
                            memoryview(vlen).cast("B").cast("i"), vind_length):
        raise ValueError("Out of bounds access on 'vind' and/or 'vval'")
    return None


cdef char *_bytesptr(object data) except? NULL:
    if data is None:
        return NULL
    if isinstance(data, bytearray):
        return <char *>(<bytearray>data)
    return <char *>(<bytes>data)


def _load_model_memoryview(*, env, numvars, numconstrs, sense, rhs, vbeg, vlen, vind, vval,
                           modelname=None, objsense=ZLV.MINIMIZE, objcon=0.0, obj=None, lb=None,
                           ub=None, vtype=None, check=True):
    cdef ZLVenv *envp
    cdef ZLVmodel *model = NULL
    cdef const double[::1] vobj, vlb, vub, vrhs, vvval
    cdef const uint64_t[::1] vvbeg
    cdef const int[::1] vvlen, vvind
    cdef double *pobj = NULL
    cdef double *plb = NULL
    cdef double *pub = NULL
    cdef double *prhs = NULL
    cdef double *pval = NULL
    cdef size_t *pbeg = NULL
    cdef int *plen = NULL
    cdef int *pind = NULL
    cdef int cnumvars, cnumconstrs, cobjsense, rc
    cdef double cobjcon
    if not isinstance(env, Env):
        raise TypeError("'env' must be an Env object")
    if check:
        _load_model_check_args(numvars=numvars, numconstrs=numconstrs, sense=sense, rhs=rhs,
                               vbeg=vbeg, vlen=vlen, vind=vind, vval=vval, modelname=modelname,
                               objsense=objsense, objcon=objcon, obj=obj, lb=lb, ub=ub,
                               vtype=vtype)
    envp = <ZLVenv *>_ptr(env._cenv)
    if obj is not None:
        vobj = obj
        pobj = <double *>&vobj[0] if vobj.shape[0] > 0 else NULL
    if lb is not None:
        vlb = lb
        plb = <double *>&vlb[0] if vlb.shape[0] > 0 else NULL
    if ub is not None:
        vub = ub
        pub = <double *>&vub[0] if vub.shape[0] > 0 else NULL
    if rhs is not None:
        vrhs = rhs
        prhs = <double *>&vrhs[0] if vrhs.shape[0] > 0 else NULL
    if vbeg is not None:
        vvbeg = vbeg
        pbeg = <size_t *>&vvbeg[0] if vvbeg.shape[0] > 0 else NULL
    if vlen is not None:
        vvlen = vlen
        plen = <int *>&vvlen[0] if vvlen.shape[0] > 0 else NULL
    if vind is not None:
        vvind = vind
        pind = <int *>&vvind[0] if vvind.shape[0] > 0 else NULL
    if vval is not None:
        vvval = vval
        pval = <double *>&vvval[0] if vvval.shape[0] > 0 else NULL
    csense = bytes(sense) if not isinstance(sense, bytearray) else sense
    cname = None if modelname is None else (bytes(modelname) if not isinstance(modelname,
                                                                              bytearray)
                                            else modelname)
    ctype = None if vtype is None else (bytes(vtype) if not isinstance(vtype, bytearray)
                                        else vtype)
    cnumvars = numvars
    cnumconstrs = numconstrs
    cobjsense = objsense
    cobjcon = objcon
    rc = ZLVXloadmodel(envp, &model, _bytesptr(cname), cnumvars, cnumconstrs, cobjsense,
                       cobjcon, pobj, _bytesptr(csense), prhs, pbeg, plen, pind, pval, plb, pub,
                       _bytesptr(ctype), NULL, NULL)
    if rc != 0:
        raise ZelvonError(rc, _get_env_errormsg_string(envp))
    return Model(cmodel=_wrapptr(model), env=env)


def _add_qp_terms_check_args(numqnz, qrow, qcol, qval):
    if numqnz > ZLV.MAXINT:
        raise ValueError("'numqnz' cannot be greater than {ZLV.MAXINT}")
    _check_view("qcol", qcol, "int32", numqnz)
    _check_view("qrow", qrow, "int32", numqnz)
    _check_view("qval", qval, "float64", numqnz)
    return None


def _add_qp_terms_memoryview(*, model, numqnz, qrow, qcol, qval, check=True):
    cdef ZLVmodel *m
    cdef const int[::1] vrow, vcol
    cdef const double[::1] vval
    cdef int *prow = NULL
    cdef int *pcol = NULL
    cdef double *pval = NULL
    cdef int n, rc
    if not isinstance(model, Model):
        raise TypeError("'model' must be an Model object")
    if check:
        _add_qp_terms_check_args(numqnz=numqnz, qrow=qrow, qcol=qcol, qval=qval)
    m = <ZLVmodel *>_ptr(model._cmodel)
    if qrow is not None:
        vrow = qrow
        prow = <int *>&vrow[0] if vrow.shape[0] > 0 else NULL
    if qcol is not None:
        vcol = qcol
        pcol = <int *>&vcol[0] if vcol.shape[0] > 0 else NULL
    if qval is not None:
        vval = qval
        pval = <double *>&vval[0] if vval.shape[0] > 0 else NULL
    n = numqnz
    rc = ZLVaddqpterms(m, n, prow, pcol, pval)
    if rc != 0:
        raise ZelvonError(rc, _get_model_errormsg_string(m))
    return None

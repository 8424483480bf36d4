# The callback bridge: the state of a user callback and the trampolines the library calls.
#
# The library calls callbackstub on its own threads with the Model object as user data. The
# trampoline takes the interpreter lock, points the callback state at this invocation's
# callback data, calls the user's callable with the model and the where code, hands a pending
# heuristic solution over, and forgets the callback data again when the callable returns, so
# that callback methods used after the invocation cannot reach stale library data. An
# exception of the callable is kept on the state and ends the solve with 10011; the solve
# entry point raises it as the cause of its ZelvonError.

cdef double ZLV_UNDEFINED_VALUE = 1e101


class CallbackClass:
    """The state of one user callback while a model is optimized."""

    def __init__(self, model, callback):
        self._callback = callback
        self._cbdata = None
        self._where = -1
        self._n = model.NumVars if model._cmodel is not None else 0
        self._noderel = None
        self._sol = None
        self._setsol = None
        self._exception = None

    def _solnow(self):
        """Hands the pending heuristic solution to the library; the objective value of the
        solution it builds, or ZLV.UNDEFINED when none results at once."""
        cdef double *values
        cdef double obj = ZLV_UNDEFINED_VALUE
        cdef int n = self._n
        cdef int rc
        setsol = self._setsol
        self._setsol = None
        if setsol is None:
            return obj
        values = <double *>malloc(max(n, 1) * sizeof(double))
        if values == NULL:
            raise MemoryError()
        try:
            for k in range(n):
                values[k] = float(setsol[k])
            rc = ZLVcbsolution(<void *>_ptr(self._cbdata), values, &obj)
        finally:
            free(values)
        if rc != 0:
            raise ZelvonError(rc, "Unable to hand the solution to the library")
        return obj



cdef int _runcallback(object model, void *cbdata, int where):
    cb = model._callback
    if cb is None:
        return 0
    cb._cbdata = _wrapptr(cbdata)
    cb._where = where
    cb._noderel = None
    cb._sol = None
    cb._setsol = None
    try:
        cb._callback(model, where)
        if cb._setsol is not None:
            cb._solnow()
    except BaseException as e:
        if cb._exception is None:
            cb._exception = e
        return ZLV_ERROR_CALLBACK
    finally:
        cb._cbdata = None
        cb._where = -1
        cb._noderel = None
        cb._sol = None
        cb._setsol = None
    return 0


cdef int callbackstub(ZLVmodel *cmodel, void *cbdata, int where,
                      void *usrdata) noexcept with gil:
    if usrdata == NULL:
        return 0
    try:
        return _runcallback(<object>usrdata, cbdata, where)
    except BaseException:
        return ZLV_ERROR_CALLBACK


cdef int tunercallbackstub(ZLVmodel *cmodel, void *cbdata, int where,
                           void *usrdata) noexcept with gil:
    # Tuning runs call back only at the polling where code.
    if usrdata == NULL:
        return 0
    try:
        return _runcallback(<object>usrdata, cbdata, where)
    except BaseException:
        return ZLV_ERROR_CALLBACK

# Environments, the log callback data and the parameter accessor.

cdef int ZLV_APITYPE_PYTHON = 0


cdef class _LogCallbackData:
    """The data handed to the library with the log trampoline: where log lines go.

    The library sends Python environments no console output of its own, so the trampoline is
    the console: it writes each line to sys.stdout while LogToConsole is on.
    """
    cdef public object cenv
    cdef public object cmodel
    cdef public int console

    def __init__(self, cenv):
        self.cenv = cenv
        self.cmodel = None
        self.console = 1
        self.sync()

    def sync(self):
        """Reads LogToConsole from the environment again, after parameters may have changed."""
        cdef int value = 1
        if self.cenv is None:
            return
        if ZLVgetintparam(<ZLVenv *>_ptr(self.cenv), b"LogToConsole", &value) == 0:
            self.console = value


cdef void logcallbackstub(const char *msg, void *data) noexcept with gil:
    cdef _LogCallbackData lcb
    if data == NULL or msg == NULL:
        return
    lcb = <_LogCallbackData>data
    if lcb.console == 0:
        return
    try:
        out = sys.stdout
        if out is not None:
            out.write((<bytes>msg).decode("utf-8", "replace"))
    except BaseException:
        pass


def _free_env(handle, owned, logcbdata):
    """Frees an environment that an Env owns; its log trampoline goes first."""
    cdef ZLVenv *env
    if handle is None or not owned:
        return
    env = <ZLVenv *>_ptr(handle)
    ZLVsetlogcallbackfuncenv(env, NULL, NULL)
    ZLVfreeenv(env)


cdef object _paramtypes = {1: int, 2: float, 3: str}


class Env:
    """Zelvon environment: the parameters and the log of the models created in it.

    Env(logfilename="", empty=False, params=None) creates and starts an environment; with
    empty=True it is started later with start(), after parameters have been set; params is
    a dict of parameter settings applied before the start.
    """

    def __init__(self, logfilename="", empty=False, params=None, cenv=None):
        cdef ZLVenv *env = NULL
        cdef int rc
        self._async_in_progress = False
        self._started = False
        if cenv is not None:
            # A wrapper of an environment the library owns (a model's own environment, a
            # concurrent or multi-objective environment): close() leaves it alone.
            self._cenv = cenv
            self._owned = False
            self._started = True
            self._logcbdata = _LogCallbackData(cenv)
            self._finalizer = None
            return
        self._cenv = None
        self._owned = True
        rc = ZLVemptyenvadvinternal(&env, ZLV_APITYPE_PYTHON, ZLV_VERSION_MAJOR,
                                    ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL,
                                    NULL, NULL, NULL, NULL, NULL, NULL, NULL)
        if rc != 0:
            message = _get_env_errormsg_string(env) if env != NULL else ""
            if env != NULL:
                ZLVfreeenv(env)
            raise ZelvonError(rc, message or "Failed to create environment")
        handle = _wrapptr(env)
        self._logcbdata = _LogCallbackData(handle)
        ZLVsetlogcallbackfuncenv(env, logcallbackstub, <void *>self._logcbdata)
        self._cenv = handle
        self._finalizer = weakref.finalize(self, _free_env, handle, True, self._logcbdata)
        try:
            if logfilename:
                self.setParam("LogFile", logfilename)
            if params:
                for key, value in params.items():
                    self.setParam(key, value)
            if not empty:
                self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        """Starts an environment created with empty=True; returns the environment."""
        cdef int rc
        if self._cenv is None:
            raise ZelvonError(-1, "Environment is in invalid or closed state")
        if self._started:
            return self
        rc = ZLVstartenv(<ZLVenv *>_ptr(self._cenv))
        if rc != 0:
            raise ZelvonError(rc, self)
        self._started = True
        self._logcbdata.sync()
        return self

    def dispose(self):
        """Frees the environment; models created in it keep their own copies."""
        handle = self._cenv
        self._cenv = None
        if self._finalizer is not None:
            self._finalizer()
            self._finalizer = None
        self._logcbdata.cenv = None
        del handle

    close = dispose

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc_value, traceback):
        self.dispose()
        return False

    def __repr__(self):
        if self._cenv is None:
            return "<zelvonpy.Env, closed>"
        return "<zelvonpy.Env%s>" % ("" if self._owned else ", model environment")

    # Parameters

    def _paramnames(self):
        cdef ZLVenv *env = <ZLVenv *>_ptr(self._cenv)
        cdef char *name = NULL
        cdef int n = ZLVgetnumparams(env)
        result = []
        for i in range(n):
            if ZLVgetparamname(env, i, &name) == 0 and name != NULL:
                result.append((<bytes>name).decode("utf-8", "replace"))
        return result

    def _paramlist(self, pattern):
        """The parameter names that pattern selects: an exact name (any case, underscores
        ignored), else the names matching it as a wildcard pattern."""
        names = self._paramnames()
        key = str(pattern).replace("_", "").lower()
        for name in names:
            if name.lower() == key:
                return [name]
        lowered = str(pattern).lower()
        return [name for name in names if fnmatch.fnmatchcase(name.lower(), lowered)]

    def _paramtype(self, paramname):
        cdef int t = ZLVgetparamtype(<ZLVenv *>_ptr(self._cenv), _stringtobytes(paramname))
        return t

    def getParam(self, paramname):
        """The current value of a parameter."""
        cdef ZLVenv *env = <ZLVenv *>_ptr(self._cenv)
        cdef int ival
        cdef double dval
        cdef char sval[513]
        cdef int rc
        bname = _stringtobytes(paramname)
        t = ZLVgetparamtype(env, bname)
        if t == 1:
            rc = ZLVgetintparam(env, bname, &ival)
            value = ival
        elif t == 2:
            rc = ZLVgetdblparam(env, bname, &dval)
            value = dval
        elif t == 3:
            rc = ZLVgetstrparam(env, bname, sval)
            value = (<bytes>sval).decode("utf-8", "replace") if rc == 0 else ""
        else:
            rc = ZLVgetintparam(env, bname, &ival)
            if rc == 0:
                rc = ZLV_ERROR_UNKNOWN_PARAMETER
        if rc != 0:
            raise ZelvonError(rc, self)
        return value

    def setParam(self, paramname, newval):
        """Sets a parameter: the name in any case, the value of the parameter's type (a
        string is accepted for every type and parsed by the library)."""
        cdef ZLVenv *env = <ZLVenv *>_ptr(self._cenv)
        cdef int rc
        bname = _stringtobytes(paramname)
        t = ZLVgetparamtype(env, bname)
        if isinstance(newval, str) or t == -1:
            if isinstance(newval, str) and t != 3 and newval.lower() == "default":
                rc = self._resetone(bname, t)
            else:
                rc = ZLVsetparam(env, bname, _stringtobytes(str(newval)))
        elif t == 1:
            if isinstance(newval, float) and not newval.is_integer():
                raise TypeError("Parameter '%s' takes an integer value, not %r" %
                                (paramname, newval))
            rc = ZLVsetintparam(env, bname, int(newval))
        elif t == 2:
            rc = ZLVsetdblparam(env, bname, float(newval))
        else:
            rc = ZLVsetstrparam(env, bname, _stringtobytes(str(newval)))
        if rc != 0:
            raise ZelvonError(rc, self)
        self._logcbdata.sync()

    def _resetone(self, bname, t):
        cdef ZLVenv *env = <ZLVenv *>_ptr(self._cenv)
        cdef int iv, imin, imax, idef
        cdef double dv, dmin, dmax, ddef
        if t == 1:
            rc = ZLVgetintparaminfo(env, bname, &iv, &imin, &imax, &idef)
            return rc if rc != 0 else ZLVsetintparam(env, bname, idef)
        rc = ZLVgetdblparaminfo(env, bname, &dv, &dmin, &dmax, &ddef)
        return rc if rc != 0 else ZLVsetdblparam(env, bname, ddef)

    def resetParams(self):
        """Resets every parameter to its default value."""
        cdef int rc = ZLVresetparams(<ZLVenv *>_ptr(self._cenv))
        if rc != 0:
            raise ZelvonError(rc, self)
        self._logcbdata.sync()

    def readParams(self, filename):
        import os
        cdef int rc = ZLVreadparams(<ZLVenv *>_ptr(self._cenv), os.fsencode(filename))
        if rc != 0:
            raise ZelvonError(rc, self)
        self._logcbdata.sync()

    def writeParams(self, filename):
        import os
        cdef int rc = ZLVwriteparams(<ZLVenv *>_ptr(self._cenv), os.fsencode(filename))
        if rc != 0:
            raise ZelvonError(rc, self)

    def _getParamInfo(self, paramname):
        """(name, type, value, minimum, maximum, default) of one parameter."""
        cdef ZLVenv *env = <ZLVenv *>_ptr(self._cenv)
        cdef int iv, imin, imax, idef
        cdef double dv, dmin, dmax, ddef
        cdef char sv[513]
        cdef char sdef[513]
        cdef int rc
        names = self._paramlist(paramname)
        name = names[0] if len(names) == 1 else paramname
        bname = _stringtobytes(name)
        t = ZLVgetparamtype(env, bname)
        if t == 1:
            rc = ZLVgetintparaminfo(env, bname, &iv, &imin, &imax, &idef)
            info = (name, int, iv, imin, imax, idef)
        elif t == 2:
            rc = ZLVgetdblparaminfo(env, bname, &dv, &dmin, &dmax, &ddef)
            info = (name, float, dv, dmin, dmax, ddef)
        elif t == 3:
            rc = ZLVgetstrparaminfo(env, bname, sv, sdef)
            info = (name, str, (<bytes>sv).decode("utf-8", "replace"), "", "",
                    (<bytes>sdef).decode("utf-8", "replace"))
        else:
            rc = ZLVgetintparaminfo(env, bname, &iv, &imin, &imax, &idef)
            if rc == 0:
                rc = ZLV_ERROR_UNKNOWN_PARAMETER
        if rc != 0:
            raise ZelvonError(rc, self)
        return info

    def getParamInfo(self, paramname):
        """(name, type, value, minimum, maximum, default) of one parameter."""
        return self._getParamInfo(paramname)

    def _getChangeList(self):
        """The parameters whose values differ from their defaults, as one line of text."""
        changes = []
        for name in self._paramnames():
            info = self._getParamInfo(name)
            if info[2] != info[5] and name not in ("LogToConsole",):
                changes.append("%s=%s" % (name, info[2]))
        if not changes:
            return "Parameter changes: none"
        return "Parameter changes: " + ", ".join(changes)

    def _setup_nosignals(self):
        """Off the main thread the library must not install its SIGINT handler: returns True
        when it switched the handler off for one solve, so that _reset_nosignals follows."""
        if threading.current_thread() is threading.main_thread():
            return False
        if self._cenv is None:
            return False
        ZLVsetintparam(<ZLVenv *>_ptr(self._cenv), b"ZELV_PAR_NOSIGNALS", 1)
        return True

    def _reset_nosignals(self):
        if self._cenv is not None:
            ZLVsetintparam(<ZLVenv *>_ptr(self._cenv), b"ZELV_PAR_NOSIGNALS", 0)


class ParamClass:
    """The parameters of a model or environment as attributes: m.Params.TimeLimit = 10."""

    def __init__(self, env):
        object.__setattr__(self, "_env", env)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        env = object.__getattribute__(self, "_env")
        if env._paramtype(name) < 0:
            raise AttributeError("'zelvonpy.ParamClass' object has no attribute '%s'" % name)
        return env.getParam(name)

    def __setattr__(self, name, value):
        object.__getattribute__(self, "_env").setParam(name, value)

    def __dir__(self):
        return sorted(set(dir(type(self)) + self._env._paramnames()))

    def _getChangeList(self):
        return self._env._getChangeList()

    def __repr__(self):
        return "<zelvonpy.ParamClass, %s>" % self._env._getChangeList()


class _DefaultEnvHolder:
    """The package's default environment, created when a model first needs it."""

    def __init__(self):
        self._env = None

    def _getdefaultenv(self):
        if self._env is None or self._env._cenv is None:
            self._env = Env()
        return self._env

    def disposeDefaultEnv(self):
        """Frees the default environment; the next model creates a new one."""
        if self._env is not None:
            self._env.dispose()
            self._env = None

    def resetParams(self):
        self._getdefaultenv().resetParams()

    def setParam(self, paramname, newval):
        self._getdefaultenv().setParam(paramname, newval)

    def getParamInfo(self, paramname):
        return self._getdefaultenv().getParamInfo(paramname)


zelvon = _DefaultEnvHolder()


def _readmodel(env, filename):
    """The handle of a new library model read from a model file (bytes name)."""
    cdef ZLVmodel *model = NULL
    cdef ZLVenv *envp = <ZLVenv *>_ptr(env._cenv)
    cdef const char *name = filename
    cdef int rc
    with nogil:
        rc = ZLVreadmodel(envp, name, &model)
    if rc != 0:
        raise ZelvonError(rc, env)
    return _wrapptr(model)

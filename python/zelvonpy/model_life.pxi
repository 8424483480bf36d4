# Construction and lifecycle of a Model, attribute routing, display and representation.


cdef inline ZLVmodel *_mp(object model) except *:
    """The library model of a Model (None after disposal raises)."""
    return <ZLVmodel *>_ptr(model._cmodel)


def _M___init__(self, name="", env=None, cmodel=None):
    cdef ZLVmodel *m = NULL
    cdef ZLVenv *envp
    cdef int rc
    self._cmodel = None
    self._callback = None
    self._updatemode = -1
    self._newranges = 0
    self._nosetup = False
    self._solving = False
    if cmodel is None:
        if env is None:
            env = zelvon._getdefaultenv()
        envp = <ZLVenv *>_ptr(env._cenv)
        bname = _stringtobytes(name)
        rc = ZLVnewmodel(envp, &m, bname, 0, NULL, NULL, NULL, NULL, NULL)
        if rc != 0:
            raise ZelvonError(rc, env)
        self._cmodel = _wrapptr(m)
    else:
        self._cmodel = cmodel
    # The Model owns the library model from here on: a failure below frees it again.
    try:
        m = _mp(self)
        envp = ZLVgetenv(m)
        self._uenv = env
        self._env = Env(cenv=_wrapptr(envp))
        self._internal_vars = None
        self._constrs = None
        self._sos = None
        self._qconstrs = None
        self._nlconstrs = None
        self._genconstrs = None
        if cmodel is None:
            self._setup(empty=True)
        params = ParamClass(self._env)
        self.__dict__["Params"] = params
        self.__dict__["params"] = self.__dict__["Params"]
        rc = ZLVsetlogcallbackfunc(m, logcallbackstub, <void *>self._env._logcbdata)
        if rc != 0:
            raise ZelvonError(rc, self)
        self.update()
        self._concurrent_envs = []
        self._multiobj_envs = []
    except BaseException:
        handle = self._cmodel
        self._cmodel = None
        if handle is not None:
            ZLVfreemodel(<ZLVmodel *>_ptr(handle))
        raise
    self._finalizer = weakref.finalize(self, _finalize_model, self._cmodel,
                                       self._internal_state, self._uenv, self._env,
                                       self._concurrent_envs, self._multiobj_envs)


def _M___dir__(self):
    names = dir(type(self)) + list(self.__dict__.keys())
    if self._cmodel is not None:
        names = names + _attrlist(self._cmodel, 0)
    return sorted(set(names))


def _M_dispose(self):
    """
    ROUTINE:
      dispose()

    PURPOSE:
      Free all resources associated with this Model object.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.dispose()

    NOTES:
      The model must not be used after this call.
    """
    if self.__dict__.get("_solving"):
        # Freeing a model under a running solve (from a callback or another thread) would
        # pull the data away from the solver.
        raise ZelvonError(ZLV.Error.OPTIMIZATION_IN_PROGRESS,
                          "Invalid operation: optimization is in progress")
    # The elements keep this Model alive, so they are detached here; a Model that is collected
    # takes its elements with it.
    registries = tuple(self.__dict__.get(name) for name in (
        "_internal_vars", "_constrs", "_sos", "_qconstrs", "_nlconstrs", "_genconstrs"))
    self._cmodel = None
    self._uenv = None
    self._internal_vars = None
    self._constrs = None
    self._sos = None
    self._qconstrs = None
    self._nlconstrs = None
    self._genconstrs = None
    _finalize_objects(*registries)
    finalizer = self.__dict__.get("_finalizer")
    if finalizer is not None:
        finalizer()
    return None


def _M_close(self):
    """
    ROUTINE:
      close()

      Synonymous to Model.dispose().
    """
    return self.dispose()


def _M___enter__(self):
    return self


def _M___exit__(self, exc_type, exc_value, traceback):
    self.close()
    return False


def _M___repr__(self):
    if self._cmodel is None:
        return "<zelvon.Model empty model>"
    kind = "MIP" if self.IsMIP == 1 else "Continuous"
    name = self.ModelName
    if name == "":
        name = "Unnamed"
    return ("<zelvon.Model " + kind + " instance " + name + ": " + str(self.NumConstrs) +
            " constrs, " + str(self.NumVars) + " vars" + ", " + self.Params._getChangeList() +
            ">")


def _M__splitlongmessage(self, longstring, sep=" ", length=90):
    start = 0
    end = length
    total = len(longstring)
    while end < total:
        cut = -1
        for ch in sep:
            pos = longstring.rfind(ch, start, end)
            if pos > cut:
                cut = pos
        if cut <= start:
            # No separator inside the window after its first position: a hard cut keeps the
            # text complete and in order.
            cut = end
        self.message(longstring[start:cut].strip())
        start = cut
        end = start + length
    if start < total:
        self.message(longstring[start:])
    return None


def _M_display(self, obj=None):
    warnings.warn("Model.display() is deprecated", DeprecationWarning)
    if obj is not None:
        if isinstance(obj, Constr):
            sense = obj.sense
            text = "=" if sense == ZLV.EQUAL else ("<=" if sense == ZLV.LESS_EQUAL else ">=")
            self._splitlongmessage("  %s: %s %s %g" % (str(obj.constrName), str(self.getRow(obj)),
                                                       text, obj.rhs), " ", 90)
        elif isinstance(obj, QConstr):
            sense = obj.qcsense
            text = "=" if sense == ZLV.EQUAL else ("<=" if sense == ZLV.LESS_EQUAL else ">=")
            self._splitlongmessage("  %s: %s %s %g" % (str(obj.qcName), str(self.getQCRow(obj)),
                                                       text, obj.qcrhs), " ", 90)
        return None
    self.message("Maximize" if self.modelsense == ZLV.MAXIMIZE else "Minimize")
    self._splitlongmessage("  %s" % str(self.getObjective()), "+-", 90)
    self.message("Subject To")
    for c in self.getConstrs():
        self.display(c)
    for q in self.getQConstrs():
        self.display(q)
    binaries = []
    integers = []
    bounded = []
    for v in self.getVars():
        vtype = v.vType
        lb = v.lb
        ub = v.ub
        if vtype == ZLV.BINARY:
            binaries.append(str(v.varName))
            if lb != 0 or ub != 1:
                bounded.append(v)
        elif vtype == ZLV.INTEGER:
            integers.append(str(v.varName))
            if lb != 0 or ub < 1e9:
                bounded.append(v)
        elif lb != 0 or ub < 1e30:
            bounded.append(v)
    if bounded:
        self.message("Bounds")
        for v in bounded:
            lb = v.lb
            ub = v.ub
            if lb == ub:
                self.message("  %s = %g" % (v.varName, lb))
            elif lb <= -1e30 and ub >= 1e30:
                self.message("  %s free" % v.varName)
            else:
                self.message("  %g <= %s <= %g" % (lb, v.varName, ub))
    if binaries:
        self.message("Binaries")
        self._splitlongmessage("  %s" % (binaries,), " ", 90)
    if integers:
        self.message("General Integers")
        self._splitlongmessage("  %s" % (integers,), " ", 90)
    return None


def _M___getattr__(self, name):
    if name.startswith("__") and name.endswith("__"):
        # Protocol probes (copy, pickle, numpy) are never library attributes.
        raise AttributeError("'zelvonpy.Model' object has no attribute '%s'" % name)
    return self.getAttr(name)


def _M__typename(self):
    return "Model"


def _M__typeenum(self):
    return 0


def _M_copy(self, env=None):
    """
    ROUTINE:
      copy(env=None)

    PURPOSE:
      Create a copy of the model. Changes not yet applied by an update are not copied.

    ARGUMENTS:
      env: Environment for the copy (default: the environment of this model).

    RETURN VALUE:
      A new Model object, named after this one with "_copy" appended.

    EXAMPLE:
      copy = model.copy()
    """
    cdef ZLVmodel *copy = NULL
    cdef ZLVenv *target = NULL
    cdef int rc
    if env is None:
        rc = ZLVcopymodeltoenv(_mp(self), NULL, &copy)
        env = self._uenv
    else:
        if env._cenv is None:
            raise ZelvonError(-1, "Environment is in invalid or closed state")
        target = <ZLVenv *>_ptr(env._cenv)
        rc = ZLVcopymodeltoenv(_mp(self), target, &copy)
    if rc != 0:
        raise ZelvonError(rc, self)
    return Model(cmodel=_wrapptr(copy), env=env)

# Element registries, lookups, model update with pending removals, and element removal.


def _M__setup(self, empty=False):
    if self._internal_vars is not None:
        return None
    if self._nosetup:
        raise RuntimeError("Attempted an operation requiring object handles")
    if empty:
        cols = rows = nsos = qconstrs = nlconstrs = genconstrs = 0
    else:
        cols = self.NumVars
        rows = self.NumConstrs
        nsos = self.NumSOS
        qconstrs = self.NumQConstrs
        nlconstrs = self.NumNLConstrs
        genconstrs = self.NumGenConstrs
    old_threshold = gc.get_threshold()[0]
    gc.set_threshold(max(old_threshold, cols + rows + nsos + qconstrs + genconstrs))
    cmodel = self._cmodel
    self._internal_vars = [Var(cmodel, j, self) for j in range(cols)]
    self._livevars = cols
    self._delvars = False
    self._constrs = [Constr(cmodel, i, self) for i in range(rows)]
    self._liveconstrs = rows
    self._delconstrs = False
    self._sos = [SOS(cmodel, -1, self) for k in range(nsos)]
    self._qconstrs = [QConstr(cmodel, -1, self) for k in range(qconstrs)]
    self._nlconstrs = [NLConstr(cmodel, -1, self) for k in range(nlconstrs)]
    self._genconstrs = [GenConstr(cmodel, -1, self) for k in range(genconstrs)]
    self.update()
    gc.set_threshold(old_threshold)
    return None


def _M__getVar(self, j):
    self._setup()
    return self._internal_vars[j]


def _M__getConstr(self, i):
    self._setup()
    return self._constrs[i]


def _M__owns(self, object):
    return object._cmodel == self._cmodel


def _M_getVars(self):
    """
    ROUTINE:
      getVars()

    PURPOSE:
      Retrieve the list of all variables of the model (as of the last update).

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of Var objects, in model order.

    EXAMPLE:
      vars = model.getVars()
    """
    self._setup()
    return self._internal_vars[:self._livevars]


def _M_getConstrs(self):
    """
    ROUTINE:
      getConstrs()

    PURPOSE:
      Retrieve the list of all linear constraints of the model (as of the last update).

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of Constr objects, in model order.

    EXAMPLE:
      constrs = model.getConstrs()
    """
    self._setup()
    return self._constrs[:self._liveconstrs]


cdef list _listed(list registry):
    return [e for e in registry if e.__cindex__() >= 0]


def _M_getSOSs(self):
    """
    ROUTINE:
      getSOSs()

    PURPOSE:
      Retrieve the list of all SOS constraints of the model (as of the last update).

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of SOS objects.

    EXAMPLE:
      soss = model.getSOSs()
    """
    self._setup()
    return _listed(self._sos)


def _M_getQConstrs(self):
    """
    ROUTINE:
      getQConstrs()

    PURPOSE:
      Retrieve the list of all quadratic constraints of the model (as of the last update).

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of QConstr objects.

    EXAMPLE:
      qconstrs = model.getQConstrs()
    """
    self._setup()
    return _listed(self._qconstrs)


def _M_getGenConstrs(self):
    """
    ROUTINE:
      getGenConstrs()

    PURPOSE:
      Retrieve the list of all general constraints of the model (as of the last update).

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of GenConstr objects.

    EXAMPLE:
      genconstrs = model.getGenConstrs()
    """
    self._setup()
    return _listed(self._genconstrs)


def _M_getNLConstrs(self):
    """
    ROUTINE:
      getNLConstrs()

    PURPOSE:
      Retrieve the list of all nonlinear constraints of the model (as of the last update).

    ARGUMENTS:
      None.

    RETURN VALUE:
      A list of NLConstr objects.

    EXAMPLE:
      nlconstrs = model.getNLConstrs()
    """
    self._setup()
    return _listed(self._nlconstrs)


def _M_getVarByName(self, name):
    """
    ROUTINE:
      getVarByName(name)

    PURPOSE:
      Find a variable by its name (as of the last update).

    ARGUMENTS:
      name: The name.

    RETURN VALUE:
      The Var with that name (the lowest index of several), or None.

    EXAMPLE:
      x = model.getVarByName("x")
    """
    cdef int index = -1
    cdef int rc
    self._setup()
    bname = _stringtobytes(name)
    rc = ZLVgetvarbyname(_mp(self), bname, &index)
    if rc != 0:
        raise ZelvonError(rc, self)
    if index < 0:
        return None
    return self._internal_vars[index]


def _M_getConstrByName(self, name):
    """
    ROUTINE:
      getConstrByName(name)

    PURPOSE:
      Find a linear constraint by its name (as of the last update).

    ARGUMENTS:
      name: The name.

    RETURN VALUE:
      The Constr with that name (the lowest index of several), or None.

    EXAMPLE:
      c = model.getConstrByName("c0")
    """
    cdef int index = -1
    cdef int rc
    self._setup()
    bname = _stringtobytes(name)
    rc = ZLVgetconstrbyname(_mp(self), bname, &index)
    if rc != 0:
        raise ZelvonError(rc, self)
    if index < 0:
        return None
    return self._constrs[index]


cdef tuple _COUNTATTRS = ("NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs",
                          "NumNLConstrs")


def _M__attribute_index_list(self, attrsize):
    if self._internal_vars is None:
        for name in _COUNTATTRS:
            self.prefetchAttr(name)
        for kind in range(1, 7):
            if attrsize == kind:
                return list(range(self.getAttr(_COUNTATTRS[kind - 1])))
        raise RuntimeError("Internal error attrsize=" + repr(attrsize))
    if attrsize == 1:
        objs = self.getVars()
    elif attrsize == 2:
        objs = self.getConstrs()
    elif attrsize == 3:
        objs = self.getSOSs()
    elif attrsize == 4:
        objs = self.getQConstrs()
    elif attrsize == 5:
        objs = self.getGenConstrs()
    elif attrsize == 6:
        objs = self.getNLConstrs()
    else:
        raise RuntimeError("Internal error attrsize=" + repr(attrsize))
    return [e.__cindex__() for e in objs]


cdef object _compact_flagged(model, list registry, str attr, int (*delete)(ZLVmodel *, int,
                             const int *) noexcept nogil):
    """Sends the removal marks of a flagged registry and returns its compacted list."""
    cdef int index
    cdef int rc
    newlist = []
    for e in registry:
        no = getattr(e, attr)
        if no < -2:
            index = -(no + 3)
            rc = delete(_mp(model), 1, &index)
            if rc != 0:
                raise ZelvonError(rc, model)
            setattr(e, attr, -2)
            e._cmodel = None
            e._model = None
        elif no >= -1:
            setattr(e, attr, len(newlist))
            newlist.append(e)
    return newlist


cdef object _compact_scanned(model, list registry, str attr, int (*delete)(ZLVmodel *, int,
                             const int *) noexcept nogil):
    """Sends the removal marks of a scanned registry, renumbers it and returns it."""
    cdef int index
    cdef int rc
    marked = False
    for e in registry:
        if getattr(e, attr) <= -2:
            marked = True
            break
    if marked:
        newlist = []
        for e in registry:
            no = getattr(e, attr)
            if no < -2:
                index = -(no + 3)
                rc = delete(_mp(model), 1, &index)
                if rc != 0:
                    raise ZelvonError(rc, model)
                setattr(e, attr, -2)
                e._cmodel = None
                e._model = None
            elif no >= -1:
                newlist.append(e)
        registry = newlist
    for k in range(len(registry)):
        setattr(registry[k], attr, k)
    return registry


cdef int _delnl(ZLVmodel *model, int n, const int *ind) noexcept nogil:
    return ZLVdelnlconstrs(model, n, ind)


def _M_update(self):
    """
    ROUTINE:
      update()

    PURPOSE:
      Apply all pending changes (additions, changes and removals) to the model.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.update()
    """
    cdef int rc
    self._raise_if_async_running()
    if self._cmodel is None:
        raise _freed()
    cmodel = self._cmodel
    if self._internal_vars is not None:
        # Range constraints bring one variable each at this update, after the added ones;
        # the count is cleared at once so that a repeated update cannot add them twice.
        if self._newranges:
            self._internal_vars.extend([Var(cmodel, -1, self) for k in range(self._newranges)])
            self._newranges = 0
        regs = self._internal_vars
        for i in range(self._livevars, len(regs)):
            if (<cc.Var>regs[i])._colno >= -2:
                (<cc.Var>regs[i])._colno = i
        if self._delvars:
            self._internal_vars = _compact_flagged(self, regs, "_colno", ZLVdelvars)
            self._delvars = False
        self._livevars = len(self._internal_vars)
    if self._constrs is not None:
        regs = self._constrs
        for i in range(self._liveconstrs, len(regs)):
            if (<cc.Constr>regs[i])._rowno >= -2:
                (<cc.Constr>regs[i])._rowno = i
        if self._delconstrs:
            self._constrs = _compact_flagged(self, regs, "_rowno", ZLVdelconstrs)
            self._delconstrs = False
        self._liveconstrs = len(self._constrs)
    if self._sos is not None:
        self._sos = _compact_scanned(self, self._sos, "_sosno", ZLVdelsos)
    if self._qconstrs is not None:
        self._qconstrs = _compact_scanned(self, self._qconstrs, "_qconstrno", ZLVdelqconstrs)
    if self._nlconstrs is not None:
        self._nlconstrs = _compact_scanned(self, self._nlconstrs, "_nlconstrno", _delnl)
    if self._genconstrs is not None:
        self._genconstrs = _compact_scanned(self, self._genconstrs, "_genconstrno",
                                            ZLVdelgenconstrs)
    self._newranges = 0
    self._updatemode = -1
    rc = ZLVupdatemodel(_mp(self))
    if rc != 0:
        raise ZelvonError(rc, self)
    if self._internal_vars is not None:
        _sync_columns(self)
    return None


cdef object _sync_columns(model):
    """Keeps the variable registry in step with the library's columns: any column the update
    brought beyond the registry (range variables) gets its object."""
    cdef int n = model.NumVars
    regs = model._internal_vars
    if n > len(regs):
        cmodel = model._cmodel
        regs.extend([Var(cmodel, j, model) for j in range(len(regs), n)])
        model._livevars = n


cdef object _pending_lost(model):
    """After a failed change the library has discarded every change queued since the last
    update: the element objects added since then leave the registries."""
    if model._internal_vars is None:
        return
    regs = model._internal_vars
    for e in regs[model._livevars:]:
        e._colno = -2
        e._cmodel = None
        e._model = None
    del regs[model._livevars:]
    regs = model._constrs
    for e in regs[model._liveconstrs:]:
        e._rowno = -2
        e._cmodel = None
        e._model = None
    del regs[model._liveconstrs:]
    for name, attr in (("_sos", "_sosno"), ("_qconstrs", "_qconstrno"),
                       ("_nlconstrs", "_nlconstrno"), ("_genconstrs", "_genconstrno")):
        regs = getattr(model, name)
        keep = []
        for e in regs:
            if getattr(e, attr) == -1:
                setattr(e, attr, -2)
                e._cmodel = None
                e._model = None
            else:
                keep.append(e)
        regs[:] = keep
    model._newranges = 0


def _M__has_pending_deletions(self):
    if self._internal_vars is not None and self._delvars:
        return True
    if self._constrs is not None and self._delconstrs:
        return True
    for regs, attr in ((self._sos, "_sosno"), (self._qconstrs, "_qconstrno"),
                       (self._genconstrs, "_genconstrno")):
        if regs is not None:
            for e in regs:
                if getattr(e, attr) <= -2:
                    return True
    return False


def _M_reset(self, clearall=0):
    """
    ROUTINE:
      reset(clearall=0)

    PURPOSE:
      Discard the solution information, so that the next optimization starts from scratch.

    ARGUMENTS:
      clearall (optional): Also discard the additional information (starts, hints, ...).

    RETURN VALUE:
      None.

    EXAMPLE:
      model.reset()
    """
    cdef int rc
    line = "Discarded solution information"
    if clearall != 0:
        line += " including additional information"
    self.message(line)
    rc = ZLVreset(_mp(self), clearall)
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_remove(self, items):
    """
    ROUTINE:
      remove(items)

    PURPOSE:
      Remove variables or constraints from the model; they leave it at the next update.

    ARGUMENTS:
      items: An element, or a list, tuple, dict or matrix object of elements.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.remove(model.getVars()[0])
      model.remove(model.getConstrs()[0:10])
    """
    if isinstance(items, (list, tuple)):
        for item in items:
            self.remove(item)
    elif isinstance(items, dict):
        for item in items.values():
            self.remove(item)
    elif isinstance(items, MConstr):
        for item in items._constrarr.flat:
            self.remove(item)
    elif isinstance(items, MQConstr):
        for item in items._qconstrarr.flat:
            self.remove(item)
    elif isinstance(items, MVar):
        for item in items._vararr.flat:
            self.remove(item)
    elif isinstance(items, MGenConstr):
        for item in items._constrarr.flat:
            self.remove(item)
    elif isinstance(items, MNLConstr):
        for item in items._constrarr.flat:
            self.remove(item)
    else:
        self._removeone(items)
    return None


cdef tuple _REMOVAL = (
    (Var, "_colno", "_delvars", "Tried to remove a variable that does not exist"),
    (Constr, "_rowno", "_delconstrs", "Tried to remove a constraint that does not exist"),
    (SOS, "_sosno", None, "Tried to remove an SOS that does not exist"),
    (QConstr, "_qconstrno", None, "Tried to remove a quadratic constraint that does not exist"),
    (NLConstr, "_nlconstrno", None, "Tried to remove a nonlinear constraint that does not exist"),
    (GenConstr, "_genconstrno", None, "Tried to remove a general constraint that does not exist"),
)


def _M__removeone(self, item):
    cdef int i
    if not isinstance(item, (Var, Constr, SOS, QConstr, NLConstr, GenConstr)):
        raise ZelvonError(-1, "Item to be removed not a Var, Constr, SOS, QConstr, NLConstr, or "
                          "GenConstr")
    if not (item._cmodel == self._cmodel):
        raise ZelvonError(-1, "Item to be removed is not in model")
    for cls, attr, flag, message in _REMOVAL:
        if isinstance(item, cls):
            i = getattr(item, attr)
            if i == -1:
                raise ZelvonError(-1, message)
            if i < 0:
                return None
            setattr(item, attr, -(i + 3))
            if flag is not None:
                setattr(self, flag, True)
            return None
    return None

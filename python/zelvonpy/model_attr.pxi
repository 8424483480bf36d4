# Attribute access through the Model, attribute tables and log messages.


cdef object _freed():
    return ZelvonError(0, "Model has already been freed")


cdef object _notinmodel_of(obj):
    return ZelvonError(ZLV.ERROR_NOT_IN_MODEL, type(obj).__name__ + " not in model")


def _M_getAttr(self, attrname, objs=None):
    """
    ROUTINE:
      getAttr(attrname, objs=None)

    PURPOSE:
      Query the value of an attribute: of the model, or of a list or dict of its elements.

    ARGUMENTS:
      attrname: The attribute name.
      objs (optional): A list or dict of model elements (variables, constraints, ...).

    RETURN VALUE:
      The attribute value; a list of values for a list, a tupledict for a dict.

    EXAMPLE:
      print(model.getAttr("ObjVal"))
      print(model.getAttr("X", model.getVars()))
    """
    if self._cmodel is None:
        raise _freed()
    attrtype, attrsize, settable = _getattrinfo(self, attrname)
    if objs is None:
        if attrsize != 0:
            self.prefetchAttr(attrname)
            ind = self._attribute_index_list(attrsize)
            return _gettypedattrlist(self, attrname, attrtype, ind)
        return _getattr(self, attrname, True)
    if isinstance(objs, dict):
        values = list(objs.values())
        wrong = [v for v in values if v._typeenum != attrsize]
        if wrong:
            _getattr(wrong[0], attrname)
        for v in values:
            if not self._owns(v):
                raise _notinmodel_of(v)
        keys = list(objs.keys())
        ind = [v.__cindex__() for v in values]
        return tupledict(zip(keys, _gettypedattrlist(self, attrname, attrtype, ind)))
    if isinstance(objs, Iterable):
        items = list(objs)
        wrong = [v for v in items if v._typeenum != attrsize]
        if wrong:
            _getattr(wrong[0], attrname)
        for v in items:
            if not self._owns(v):
                raise _notinmodel_of(v)
        ind = [v.__cindex__() for v in items]
        return _gettypedattrlist(self, attrname, attrtype, ind)
    raise ZelvonError(-1, "Unrecognized argument to getAttr")


def _M_setAttr(self, attrname, arg1, arg2=None):
    """
    ROUTINE:
      setAttr(attrname, arg1, arg2=None)

    PURPOSE:
      Change the value of an attribute: setAttr(name, value) for the model or for all of its
      elements of the attribute's kind, setAttr(name, elements, values) for some elements.

    ARGUMENTS:
      attrname: The attribute name.
      arg1: The new value(s), or the elements (a list, a dict or one element).
      arg2 (optional): The new values for the elements of arg1.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setAttr("ModelName", "plant")
      model.setAttr("LB", model.getVars(), [0.0] * model.NumVars)
    """
    if self._cmodel is None:
        raise _freed()
    attrtype, attrsize, settable = _getattrinfo(self, attrname)
    if attrtype < 0:
        raise AttributeError("No attribute named '" + attrname + "'")
    if settable == 0:
        raise AttributeError("Attribute '" + attrname + "' cannot be set")
    if arg2 is None:
        if attrsize != 0:
            ind = self._attribute_index_list(attrsize)
            if _isscalar(arg1) or isinstance(arg1, str):
                newval = [arg1] * len(ind)
            elif isinstance(arg1, list):
                newval = arg1
            elif isinstance(arg1, Iterable):
                newval = list(arg1)
            else:
                raise ValueError("Unhandled attribute value " + str(arg1))
            if len(newval) != len(ind):
                raise ValueError("Input argument has incorrect length")
            _setattrlist(self, attrname, attrtype, ind, newval)
            return None
        _setattr(self, attrname, arg1, True)
        return None
    if isinstance(arg1, dict):
        keys = list(arg1.keys())
        objlist = [arg1[k] for k in keys]
        l = len(objlist)
        if _isscalar(arg2) or isinstance(arg2, str):
            values = [arg2] * l
        elif isinstance(arg2, dict) or isinstance(arg2, Iterable):
            values = [arg2[k] for k in keys]
        else:
            raise AttributeError("Attribute '" + attrname + "' argument types do not match")
    else:
        try:
            l = len(arg1)
        except TypeError:
            arg1 = [arg1]
            l = 1
        if _isscalar(arg2) or isinstance(arg2, str):
            values = [arg2] * l
        else:
            if isinstance(arg2, list):
                values = arg2
            elif isinstance(arg2, Iterable):
                values = list(arg2)
            else:
                raise ValueError("Unhandled attribute value " + str(arg2))
            if len(values) != l:
                raise AttributeError("Attribute '" + attrname +
                                     "' inconsistent lengths of both arguments")
        objlist = arg1
    items = [objlist[k] for k in range(l)]
    for obj in items:
        if not self._owns(obj):
            raise _notinmodel_of(obj)
    # An element of another kind must not have its value written into the element of the
    # attribute's kind that has the same index.
    for obj in items:
        if obj._typeenum != attrsize:
            _getattr(obj, attrname)
            raise AttributeError("'zelvonpy." + obj._typename + "' object has no attribute '" +
                                 attrname + "'")
    ind = [obj.__cindex__() for obj in items]
    _setattrlist(self, attrname, attrtype, ind, values)
    return None


cdef object _setattrlist(model, attrname, attrtype, ind, values):
    # A failed change makes the library discard the model's queued changes: the element
    # objects added since the last update go with them.
    try:
        _settypedattrlist(model, attrname, attrtype, ind, values)
    except AttributeError:
        _pending_lost(model)
        raise


def _M_prefetchAttr(self, attrname):
    if self._cmodel is None:
        raise _freed()
    _prefetchattr(self, attrname, True)
    return None


cdef dict _LABELS = {1: "Variable", 2: "Constraint", 3: "SOS", 4: "QConstraint",
                     5: "GenConstr"}
cdef dict _NAMEATTRS = {1: "VarName", 2: "ConstrName", 4: "QCName", 5: "GenConstrName"}


def _M_printAttr(self, attrname, filter="*"):
    """
    ROUTINE:
      printAttr(attrname, filter="*")

    PURPOSE:
      Print the value of one or more attributes: of the model, or of every variable or
      constraint whose name matches the filter (only non-zero numeric values are listed).

    ARGUMENTS:
      attrname: An attribute name, or a list of names of one object kind.
      filter (optional): A pattern with wildcards for the element names.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.printAttr("X")
      model.printAttr(["LB", "UB"], "x*")
    """
    if isinstance(attrname, str):
        args = [attrname]
    elif isinstance(attrname, Iterable):
        args = attrname
    else:
        raise ZelvonError(0, "Invalid argument")
    numeric = {}
    kind = 0
    for i in range(len(args)):
        name = args[i]
        attrtype, attrsize, settable = _getattrinfo(self, name)
        numeric[name] = attrtype == 1 or attrtype == 2
        if i == 0:
            kind = attrsize
        elif attrsize != kind:
            raise ZelvonError(0, "Attribute types are not compatible")
    self.message("")
    header = ("%12s " % _LABELS[kind]) if kind in _LABELS else ""
    for name in args:
        header += "%12s " % name
    self.message(header)
    dashes = 13 * len(args) - 1 + (13 if kind > 0 else 0)
    self.message("-" * dashes)
    if kind == 0:
        line = ""
        for name in args:
            value = self.getAttr(name)
            line += ("%12g " if numeric[name] else "%12s ") % (value,)
        self.message(line)
        return None
    if kind == 1:
        objs = self.getVars()
    elif kind == 2:
        objs = self.getConstrs()
    elif kind == 3:
        objs = self.getSOSs()
    elif kind == 4:
        objs = self.getQConstrs()
    elif kind == 5:
        objs = self.getGenConstrs()
    else:
        return None
    if kind == 3:
        names = ["SOS" + str(s.__cindex__()) for s in objs]
    else:
        names = self.getAttr(_NAMEATTRS[kind], objs)
    columns = [self.getAttr(name, objs) for name in args]
    allnumeric = all(numeric[name] for name in args)
    for i in range(len(objs)):
        if not fnmatch.fnmatch(names[i], filter):
            continue
        values = [col[i] for col in columns]
        if allnumeric and not any(abs(v) > 1e-6 for v in values):
            continue
        line = "%12s " % names[i]
        for name, value in zip(args, values):
            line += ("%12g " if numeric[name] else "%12s ") % (value,)
        self.message(line)
    return None


def _M_printQuality(self):
    """
    ROUTINE:
      printQuality()

    PURPOSE:
      Print the solution quality statistics of the current solution.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.optimize()
      model.printQuality()
    """
    cdef int rc = ZLVprintquality(_mp(self))
    if rc != 0:
        raise ZelvonError(rc, self)
    return None


def _M_message(self, msg):
    """
    ROUTINE:
      message(msg)

    PURPOSE:
      Write a message to the log of the model's environment.

    ARGUMENTS:
      msg: The text.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.message("Building done")
    """
    cdef ZLVmodel *m = _mp(self)
    ufullmsg = _stringtobytes(msg) + b"\n"
    ZLVmsg(ZLVgetenv(m), ufullmsg)
    return None


def _M__getupdatemode(self):
    if self._updatemode == -1:
        self._updatemode = self.params.updatemode
    return self._updatemode

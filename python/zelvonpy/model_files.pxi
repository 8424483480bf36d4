# Parameters, files, the JSON solution and the statistics report.


def _M_getParamInfo(self, paramname):
    """
    ROUTINE:
      getParamInfo(paramname)

    PURPOSE:
      Retrieve information about a parameter; a pattern with wildcards prints the names it
      matches.

    ARGUMENTS:
      paramname: The parameter name (any case) or a pattern.

    RETURN VALUE:
      (name, type, value, minimum, maximum, default), or None for a pattern.

    EXAMPLE:
      print(model.getParamInfo("TimeLimit"))
    """
    params = self._env._paramlist(paramname)
    if len(params) > 1:
        self._splitlongmessage("Matching parameters:" + str(params))
        return None
    if len(params) == 0:
        self.message("No parameters matching '" + paramname + "' found")
        return None
    return self._env._getParamInfo(params[0])[:6]


def _M_setParam(self, paramname, newval):
    """
    ROUTINE:
      setParam(paramname, newval)

    PURPOSE:
      Set a parameter of this model (the environment it was created in is not changed).

    ARGUMENTS:
      paramname: The parameter name (any case).
      newval: The new value, or "default".

    RETURN VALUE:
      None.

    EXAMPLE:
      model.setParam("TimeLimit", 10.0)
    """
    self._env.setParam(paramname, newval)


def _M_resetParams(self):
    """
    ROUTINE:
      resetParams()

    PURPOSE:
      Reset every parameter of this model to its default value.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.resetParams()
    """
    self._env.resetParams()


def _M_read(self, filename):
    """
    ROUTINE:
      read(filename)

    PURPOSE:
      Read data into the model: start values (.mst, .sol), a basis (.bas), parameters
      (.prm), branching priorities (.ord), hints (.hnt), attributes (.attr). Model files are
      read with zelvonpy.read().

    ARGUMENTS:
      filename: The file name; its suffix decides the kind.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.read("settings.prm")
    """
    cdef int rc
    bname = os.fsencode(filename)
    rc = ZLVread(_mp(self), bname)
    if rc != 0:
        raise ZelvonError(rc, self)
    self._env._logcbdata.sync()


def _M_write(self, filename):
    """
    ROUTINE:
      write(filename)

    PURPOSE:
      Write the model (.mps, .lp, .rew, .rlp, ...) or its data (.prm, .sol, .bas, ...) to a
      file; the suffix decides the kind.

    ARGUMENTS:
      filename: The file name.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.write("model.lp")
    """
    cdef int rc
    bname = os.fsencode(filename)
    if ZLVismodelfile(bname) or ZLVisattrfile(bname):
        self.update()
    rc = ZLVwrite(_mp(self), bname)
    if rc != 0:
        raise ZelvonError(rc, self)


def _M_getJSONSolution(self):
    """
    ROUTINE:
      getJSONSolution()

    PURPOSE:
      Retrieve the current solution as a JSON text.

    ARGUMENTS:
      None.

    RETURN VALUE:
      A string.

    EXAMPLE:
      print(model.getJSONSolution())
    """
    cdef char *text = NULL
    cdef int rc = ZLVgetjsonsolution(_mp(self), &text)
    if rc != 0:
        raise ZelvonError(rc, self)
    try:
        return (<bytes>text).decode("utf-8", "strict") if text != NULL else ""
    finally:
        ZLVfree(text)


def _M_printStats(self):
    """
    ROUTINE:
      printStats()

    PURPOSE:
      Print statistics of the model: its type, sizes, variable types and coefficient ranges.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      model.printStats()
    """
    self.update()
    name = self.ModelName
    nconstrs = self.NumConstrs
    nvars = self.NumVars
    nbin = self.NumBinVars
    nint = self.NumIntVars
    ncont = nvars - nint
    npwl = self.NumPWLObjVars
    nsos = self.NumSOS
    nq = self.NumQConstrs
    ngen = self.NumGenConstrs
    if self.isMIP:
        kind = ("MIQCP" if self.isQCP else "MIQP" if self.isQP else "MINLP" if self.isNLP
                else "MIP")
    else:
        kind = "QCP" if self.isQCP else "QP" if self.isQP else "NLP" if self.isNLP else "LP"
    if name == "":
        self.message("Statistics for unnamed model:")
    else:
        self.message("Statistics for model '" + str(name) + "':")

    def line(label, rest):
        self.message("  " + format(label, "<28") + ": " + rest)

    def rng(lo, hi):
        return "[" + format(self.getAttr(lo), "1.0e") + ", " + format(self.getAttr(hi), "1.0e") + "]"
    line("Problem type", kind)
    line("Linear constraint matrix", format(nconstrs, "d") + " rows, " + format(nvars, "d") +
         " columns, " + format(int(self.DNumNZs), "d") + " nonzeros")
    line("Variable types", format(ncont, "d") + " continuous, " + format(nint, "d") +
         " integer (" + format(nbin, "d") + " binary)")
    if npwl > 0:
        line("PWL Objective variables", format(npwl, "d"))
    if nsos > 0:
        line("SOS constraints", format(nsos, "d"))
    if nq > 0:
        line("Quadratic constraints", format(nq, "d") + " constrs, " + str(self.NumQCNZs) +
             " nonzeros")
    if ngen > 0:
        line("General constraints", format(ngen, "d") + " constrs")
    line("Matrix range", rng("MinCoeff", "MaxCoeff"))
    if nq >= 1:
        line("QMatrix range", rng("MinQCCoeff", "MaxQCCoeff"))
    line("Objective range", rng("MinObjCoeff", "MaxObjCoeff"))
    if self.NumQNZs >= 1:
        line("QObjective range", rng("MinQObjCoeff", "MaxQObjCoeff"))
    line("Bounds range", rng("MinBound", "MaxBound"))
    line("RHS range", rng("MinRHS", "MaxRHS"))
    if nq >= 1:
        line("QRHS range", rng("MinQCRHS", "MaxQCRHS"))
    return None

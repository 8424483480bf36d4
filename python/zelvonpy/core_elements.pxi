# Model elements: variables and the constraints of every kind.
#
# An element holds the handle of its model and its index in the library model: 0 or more while
# it is part of the model, -1 while it waits for a model update, -2 once it left the model, and
# -(i + 3) while the element with index i is marked for removal at the next update. Library
# attributes of the element are read and written as Python attributes (x.X, c.RHS = 2).
#
# An element made by a Model also keeps that Model object (_model), so that the Model and its
# library model live as long as any of their elements: Model().addVar().X reads from a live
# model. Disposing of the Model detaches its elements all the same.

from cpython.object cimport PyObject_GenericSetAttr


cdef inline int _decodeindex(int index):
    # A removal mark still names the element until the update removes it.
    return -(index + 3) if index <= -3 else index


cdef class _Element:
    """The common part of model elements: library attribute access by name."""

    __array_ufunc__ = None

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return _getattr(self, name)

    def __setattr__(self, name, value):
        if name[0] == "_":
            PyObject_GenericSetAttr(self, name, value)
        else:
            _setattr(self, name, value)

    def getAttr(self, attrname):
        """The value of one library attribute of this element."""
        return _getattr(self, attrname)

    def setAttr(self, attrname, newval):
        """Sets one library attribute of this element."""
        _setattr(self, attrname, newval)

    def sameAs(self, other):
        """True when other is the same element of the same model."""
        return (type(self) is type(other) and self._cmodel is not None and
                self._cmodel == other._cmodel and self.__cindex__() == other.__cindex__() and
                self.__cindex__() >= 0)

    @property
    def index(self):
        """The element's current index in its model (negative when it has none)."""
        return self.__cindex__()

    def __hash__(self):
        return id(self)

    def __reduce__(self):
        raise TypeError("Model elements cannot be pickled")

    def _name_or(self, attrname, prefix):
        cdef int idx = self.__cindex__()
        if self._cmodel is None or idx < 0:
            return None
        try:
            name = _getattr(self, attrname)
        except Exception:
            return "%s%d" % (prefix, idx)
        return name if name else "%s%d" % (prefix, idx)

    def _repr_with(self, label):
        name = self._display_name()
        if name is not None:
            return "<zelvonpy.%s %s>" % (label, name)
        idx = self.__cindex__()
        if idx == -1 and self._cmodel is not None:
            return "<zelvonpy.%s *Awaiting Model Update*>" % label
        if idx == -1:
            return "<zelvonpy.%s *not in a model*>" % label
        return "<zelvonpy.%s *removed*>" % label

    def _display_name(self):
        return None


cdef class Var(_Element):
    """A variable of a model. Created by Model.addVar, addVars and addMVar."""

    def __init__(self, cmodel, colno, model=None):
        self._cmodel = cmodel
        self._model = model
        self._colno = colno

    def __cindex__(self):
        return _decodeindex(self._colno)

    @property
    def _typename(self):
        return "Var"

    @property
    def _typeenum(self):
        return 1

    def _display_name(self):
        cdef int idx = self.__cindex__()
        if self._cmodel is not None and idx >= 0:
            try:
                name = _getattr(self, "VarName")
            except Exception:
                name = None
            if name:
                return name
        # A variable waiting for the model update is shown under the name it was given.
        if self._namehint is not None and self._cmodel is not None and idx >= -1:
            return self._namehint
        return None if self._cmodel is None or idx < 0 else "C%d" % idx

    def __repr__(self):
        return self._repr_with("Var")

    def __str__(self):
        name = self._display_name()
        return name if name is not None else "<unnamed var>"

    # Arithmetic builds expressions. The operand slots receive the left operand first, which
    # need not be this variable (1 + x calls this method with 1 and x).
    def __add__(self, other):
        return _expr_add(self, other)

    def __sub__(self, other):
        return _expr_sub(self, other)

    def __mul__(self, other):
        return _expr_mul(self, other)

    def __truediv__(self, other):
        return _expr_div(self, other)

    def __pow__(self, other, modulo):
        return _expr_pow(self, other)

    def __neg__(self):
        return LinExpr([-1.0], [self])

    def __pos__(self):
        return self

    def __le__(self, other):
        return _compare(self, ZLV.LESS_EQUAL, other)

    def __ge__(self, other):
        return _compare(self, ZLV.GREATER_EQUAL, other)

    def __eq__(self, other):
        return _compare(self, ZLV.EQUAL, other)

    def __hash__(self):
        return id(self)


cdef class Constr(_Element):
    """A linear constraint of a model."""

    def __init__(self, cmodel, rowno, model=None):
        self._cmodel = cmodel
        self._model = model
        self._rowno = rowno

    def __cindex__(self):
        return _decodeindex(self._rowno)

    @property
    def _typename(self):
        return "Constr"

    @property
    def _typeenum(self):
        return 2

    def _display_name(self):
        return self._name_or("ConstrName", "R")

    def __repr__(self):
        return self._repr_with("Constr")


cdef class SOS(_Element):
    """An SOS constraint of a model."""

    def __init__(self, cmodel, sosno, model=None):
        self._cmodel = cmodel
        self._model = model
        self._sosno = sosno

    def __cindex__(self):
        return _decodeindex(self._sosno)

    @property
    def _typename(self):
        return "SOS"

    @property
    def _typeenum(self):
        return 3

    def _display_name(self):
        idx = self.__cindex__()
        return "SOS%d" % idx if self._cmodel is not None and idx >= 0 else None

    def __repr__(self):
        return self._repr_with("SOS")


cdef class QConstr(_Element):
    """A quadratic constraint of a model."""

    def __init__(self, cmodel, qconstrno, model=None):
        self._cmodel = cmodel
        self._model = model
        self._qconstrno = qconstrno

    def __cindex__(self):
        return _decodeindex(self._qconstrno)

    @property
    def _typename(self):
        return "QConstr"

    @property
    def _typeenum(self):
        return 4

    def _display_name(self):
        return self._name_or("QCName", "QC")

    def __repr__(self):
        return self._repr_with("QConstr")


cdef class GenConstr(_Element):
    """A general constraint of a model."""

    def __init__(self, cmodel, genconstrno, model=None):
        self._cmodel = cmodel
        self._model = model
        self._genconstrno = genconstrno

    def __cindex__(self):
        return _decodeindex(self._genconstrno)

    @property
    def _typename(self):
        return "GenConstr"

    @property
    def _typeenum(self):
        return 5

    def _display_name(self):
        return self._name_or("GenConstrName", "GC")

    def __repr__(self):
        return self._repr_with("GenConstr")


cdef class NLConstr(_Element):
    """A nonlinear constraint of a model."""

    def __init__(self, cmodel, nlconstrno, model=None):
        self._cmodel = cmodel
        self._model = model
        self._nlconstrno = nlconstrno

    def __cindex__(self):
        return _decodeindex(self._nlconstrno)

    @property
    def _typename(self):
        return "NLConstr"

    @property
    def _typeenum(self):
        return 6

    def _display_name(self):
        return self._name_or("NLCName", "NLC")

    def __repr__(self):
        return self._repr_with("NLConstr")

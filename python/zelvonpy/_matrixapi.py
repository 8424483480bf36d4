"""Matrix-friendly modelling objects: arrays of variables, linear, quadratic and nonlinear
expressions and constraints, shaped like numpy arrays.

A matrix linear expression is held either element by element (an object array of LinExpr)
or in compact form, the product A @ x + b of a sparse matrix A with a vector of variables x
plus a constant array b; the compact form reaches the library in one call. A matrix quadratic
expression is held element by element or as the single form xL' Q xR plus a linear part.
numpy and scipy are imported when these objects are first used, not when the package loads.
"""

from zelvonpy._core import (Var, LinExpr, QuadExpr, NLExpr, TempConstr, ZelvonError,
                            _ExprTree)
from zelvonpy._util import _isscalar
from zelvonpy._zlv import ZLV

_numpy = None
_sparse = None


def _np():
    global _numpy
    if _numpy is None:
        import numpy
        _numpy = numpy
    return _numpy


def _sp():
    global _sparse
    if _sparse is None:
        import scipy.sparse
        _sparse = scipy.sparse
    return _sparse


def _objarray(shape):
    return _np().empty(shape, dtype=object)


def _vectorize(func, *arrays):
    """Applies func element by element over broadcast object arrays; an object array."""
    np = _np()
    b = np.broadcast(*arrays)
    out = np.empty(b.shape, dtype=object)
    flat = out.reshape(-1) if out.size else out
    for k, items in enumerate(b):
        flat[k] = func(*items)
    return out


def _is_matrix(x):
    return isinstance(x, (MVar, MLinExpr, MQuadExpr, MNLExpr))


def _as_elements(x):
    """An object array (or a scalar) of the elements of a matrix or array operand."""
    np = _np()
    if isinstance(x, MVar):
        return x._vararr
    if isinstance(x, MLinExpr):
        return x._learr
    if isinstance(x, MQuadExpr):
        return x._full_qearr()
    if isinstance(x, MNLExpr):
        return x._nlearr
    if isinstance(x, np.ndarray):
        return x
    if _sp().issparse(x):
        return x.toarray()
    if isinstance(x, (list, tuple)):
        return np.array(x)
    return x


def _result_kind(arr):
    """The matrix class that holds an object array of expressions."""
    np = _np()
    kinds = set()
    for e in arr.flat:
        if isinstance(e, NLExpr):
            kinds.add(3)
        elif isinstance(e, QuadExpr):
            kinds.add(2)
        else:
            kinds.add(1)
    top = max(kinds) if kinds else 1
    return top


def _wrap_elements(arr):
    np = _np()
    if not isinstance(arr, np.ndarray):
        arr = np.array(arr, dtype=object)
    if arr.dtype != object:
        arr = arr.astype(object)
    # Promote plain numbers and variables to linear expressions.
    top = _result_kind(arr)
    if top == 3:
        return MNLExpr(_vectorize(NLExpr._from_expr, arr))
    if top == 2:
        return MQuadExpr._fromqearr(_vectorize(lambda e: e if isinstance(e, QuadExpr)
                                               else QuadExpr(e), arr))
    return MLinExpr._fromlearr(_vectorize(lambda e: e if isinstance(e, LinExpr)
                                          else LinExpr(e), arr))


def _elementwise(op, a, b):
    ea = _as_elements(a)
    eb = _as_elements(b)
    return _wrap_elements(_vectorize(op, ea, eb))


def _matrix_compare(lhs, sense, rhs):
    diff = lhs - rhs
    if diff is NotImplemented:
        return NotImplemented
    return TempConstr(diff, sense, 0.0)


class _MatrixBase:
    """Shape queries and elementwise arithmetic shared by the matrix classes."""

    __array_ufunc__ = None
    __array_priority__ = 1000

    def __array__(self, dtype=None):
        # numpy and scipy see a matrix object as one opaque object, so that their operators
        # defer to ours (A @ x for a sparse A calls x.__rmatmul__).
        arr = _np().empty((), dtype=object)
        arr[()] = self
        return arr

    @property
    def shape(self):
        return self._elements_for_shape().shape

    @property
    def ndim(self):
        return len(self.shape)

    @property
    def size(self):
        n = 1
        for d in self.shape:
            n *= d
        return n

    def __len__(self):
        if self.ndim == 0:
            raise TypeError("len() of a 0-d matrix object")
        return self.shape[0]

    def __add__(self, other):
        return _elementwise(lambda p, q: p + q, self, other)

    def __radd__(self, other):
        return _elementwise(lambda p, q: p + q, other, self)

    def __sub__(self, other):
        return _elementwise(lambda p, q: p - q, self, other)

    def __rsub__(self, other):
        return _elementwise(lambda p, q: p - q, other, self)

    def __mul__(self, other):
        return _elementwise(lambda p, q: p * q, self, other)

    def __rmul__(self, other):
        return _elementwise(lambda p, q: p * q, other, self)

    def __truediv__(self, other):
        return _elementwise(lambda p, q: p / q, self, other)

    def __neg__(self):
        return -1.0 * self

    def __pos__(self):
        return self

    def __le__(self, other):
        return _matrix_compare(self, ZLV.LESS_EQUAL, other)

    def __ge__(self, other):
        return _matrix_compare(self, ZLV.GREATER_EQUAL, other)

    def __eq__(self, other):
        return _matrix_compare(self, ZLV.EQUAL, other)

    __hash__ = object.__hash__

    def item(self):
        arr = self._elements_for_shape()
        if arr.size != 1:
            raise ValueError("can only convert an array of size 1 to a single element")
        return arr.reshape(-1)[0]

    def tolist(self):
        return self._elements_for_shape().tolist()

    def __iter__(self):
        if self.ndim == 0:
            raise TypeError("iteration over a 0-d matrix object")
        for k in range(self.shape[0]):
            yield self[k]


class MVar(_MatrixBase):
    """An array of variables, created by Model.addMVar."""

    def __init__(self, vararr):
        np = _np()
        if not isinstance(vararr, np.ndarray):
            vararr = np.array(vararr, dtype=object)
        self._vararr = vararr

    @classmethod
    def fromlist(cls, varlist):
        np = _np()
        arr = np.empty(len(varlist), dtype=object)
        for k, v in enumerate(varlist):
            if not isinstance(v, Var):
                raise TypeError("%s is not a variable" % (v,))
            arr[k] = v
        return cls(arr)

    @classmethod
    def fromvar(cls, var):
        np = _np()
        arr = np.empty((), dtype=object)
        arr[()] = var
        return cls(arr)

    def _elements_for_shape(self):
        return self._vararr

    def _idxarr(self):
        np = _np()
        return np.array([v.__cindex__() for v in self._vararr.flat],
                        dtype=np.int64).reshape(self._vararr.shape)

    def _indexed_data(self, values, dtype):
        np = _np()
        data = np.asarray(values, dtype=np.float64 if dtype in (None, "d") else dtype)
        idx = self._idxarr()
        return data[idx.reshape(-1)].reshape(self._vararr.shape)

    def __getitem__(self, key):
        sub = self._vararr[key]
        if isinstance(sub, Var):
            return MVar.fromvar(sub)
        return MVar(sub)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        np = _np()
        arr = self._vararr
        values = [getattr(v, name) for v in arr.flat]
        out = np.array(values)
        return out.reshape(arr.shape)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        np = _np()
        vals = np.broadcast_to(np.asarray(value), self._vararr.shape)
        for v, val in zip(self._vararr.flat, vals.flat):
            setattr(v, name, val.item() if hasattr(val, "item") else val)

    def getAttr(self, attrname):
        return self.__getattr__(attrname)

    def setAttr(self, attrname, value):
        self.__setattr__(attrname, value)

    def reshape(self, *shape, order="C"):
        if len(shape) == 1 and isinstance(shape[0], (tuple, list)):
            shape = tuple(shape[0])
        return MVar(self._vararr.reshape(shape, order=order))

    def flatten(self):
        return MVar(self._vararr.flatten())

    ravel = flatten

    @property
    def T(self):
        return MVar(self._vararr.T)

    def transpose(self):
        return self.T

    def copy(self):
        return MVar(self._vararr.copy())

    def sum(self, axis=None):
        return MLinExpr._fromvars(self._vararr).sum(axis)

    def _as_mlinexpr(self):
        return MLinExpr._fromvars(self._vararr)

    def __matmul__(self, other):
        np = _np()
        sp = _sp()
        if self.ndim == 1:
            if isinstance(other, MVar) and other.ndim == 1:
                n = self.shape[0]
                if other.shape[0] != n:
                    raise ValueError("matmul: dimension mismatch (%d and %d)" %
                                     (n, other.shape[0]))
                lin = MLinExpr._compact(np.zeros((1, n)), other, None, ())
                return MQuadExpr._compactform(self, sp.identity(n, format="csr"), other, lin)
            if sp.issparse(other) or (isinstance(other, np.ndarray) and other.ndim == 2 and
                                      other.dtype != object):
                M = sp.csr_matrix(other, dtype=np.float64)
                return MLinExpr._compact(M.T.tocsr(), self, None)
            if isinstance(other, np.ndarray) and other.ndim == 1 and other.dtype != object:
                return MLinExpr._compact(other.reshape(1, -1), self, None, ())
        return self._as_mlinexpr().__matmul__(other)

    def __rmatmul__(self, other):
        np = _np()
        if self.ndim == 1 and (isinstance(other, np.ndarray) or _sp().issparse(other)):
            if getattr(other, "ndim", 2) == 2 or _sp().issparse(other):
                return MLinExpr._compact(other, self, None)
            if other.ndim == 1:
                return MLinExpr._compact(other.reshape(1, -1), self, None).reshape(())
        return self._as_mlinexpr().__rmatmul__(other)

    def __mul__(self, other):
        return _elementwise(lambda p, q: p * q, self, other)

    def __repr__(self):
        return "<zelvonpy.MVar (%s)>" % (", ".join(str(d) for d in self.shape) or "")


class MLinExpr(_MatrixBase):
    """An array of linear expressions."""

    def __init__(self, learr=None):
        np = _np()
        if learr is None:
            learr = np.empty((), dtype=object)
            learr[()] = LinExpr()
        self._learr_store = learr
        self._compact_form = None

    @classmethod
    def _fromlearr(cls, learr):
        return cls(learr)

    @classmethod
    def _fromvars(cls, vararr):
        return cls(_vectorize(lambda v: LinExpr(v), vararr))

    @classmethod
    def _compact(cls, A, x, b, shape=None):
        """A @ x + b over a 1-D MVar x: A a dense or sparse matrix with m rows, b None or m
        constants; the elements in shape (m,) unless shape is given."""
        np = _np()
        sp = _sp()
        A = sp.csr_matrix(A, dtype=np.float64)
        m = A.shape[0]
        if A.shape[1] != x.shape[0]:
            raise ValueError("matmul: dimension mismatch (%d and %d)" % (A.shape[1], x.shape[0]))
        if b is None:
            b = np.zeros(m)
        else:
            b = np.array(b, dtype=np.float64).reshape(-1)
        self = cls.__new__(cls)
        self._learr_store = None
        self._compact_form = (A, x, b, (m,) if shape is None else tuple(shape))
        return self

    @property
    def _is_compact(self):
        return self._compact_form is not None

    def _extract_Axb(self):
        A, x, b, shape = self._compact_form
        return A, x, b.reshape(shape)

    def _to_full(self):
        return MLinExpr(self._learr)

    def _convert_to_full(self):
        if self._compact_form is not None:
            self._learr_store = self._expand()
            self._compact_form = None

    def _expand(self):
        np = _np()
        A, x, b, shape = self._compact_form
        A = A.tocsr()
        vars_ = list(x._vararr.flat)
        out = np.empty(A.shape[0], dtype=object)
        for i in range(A.shape[0]):
            lo, hi = A.indptr[i], A.indptr[i + 1]
            out[i] = LinExpr([float(c) for c in A.data[lo:hi]],
                             [vars_[j] for j in A.indices[lo:hi]])
            out[i]._constant = float(b[i])
        return out.reshape(shape)

    @property
    def _learr(self):
        if self._compact_form is not None:
            return self._expand()
        return self._learr_store

    @property
    def _const(self):
        np = _np()
        if self._compact_form is not None:
            A, x, b, shape = self._compact_form
            return b.reshape(shape)
        arr = self._learr_store
        return np.array([e.getConstant() for e in arr.flat],
                        dtype=np.float64).reshape(arr.shape)

    def getConstant(self):
        return self._const

    def _elements_for_shape(self):
        if self._compact_form is not None:
            return _np().empty(self._compact_form[3], dtype=object)
        return self._learr_store

    @property
    def shape(self):
        if self._compact_form is not None:
            return self._compact_form[3]
        return self._learr_store.shape

    def item(self):
        arr = self._learr
        if arr.size != 1:
            raise ValueError("can only convert an array of size 1 to a single element")
        return arr.reshape(-1)[0]

    def reshape(self, *shape):
        if len(shape) == 1 and isinstance(shape[0], (tuple, list)):
            shape = tuple(shape[0])
        if self._compact_form is not None:
            A, x, b, old = self._compact_form
            result = MLinExpr._compact(A, x, b, _np().empty(old).reshape(shape).shape)
            return result
        return MLinExpr(self._learr_store.reshape(shape))

    def __getitem__(self, key):
        sub = self._learr[key]
        if isinstance(sub, LinExpr):
            arr = _objarray(())
            arr[()] = sub
            return MLinExpr(arr)
        return MLinExpr(sub)

    def sum(self, axis=None):
        np = _np()
        arr = self._learr
        if axis is None:
            total = LinExpr()
            for e in arr.flat:
                total += e
            out = np.empty((), dtype=object)
            out[()] = total
            return MLinExpr(out)

        def add_all(items):
            total = LinExpr()
            for e in items:
                total += e
            return total
        moved = np.moveaxis(arr, axis, -1)
        out = np.empty(moved.shape[:-1], dtype=object)
        for idx in np.ndindex(out.shape):
            out[idx] = add_all(moved[idx])
        return MLinExpr(out)

    def getValue(self):
        np = _np()
        arr = self._learr
        return np.array([e.getValue() for e in arr.flat]).reshape(arr.shape)

    def __add__(self, other):
        np = _np()
        if (self._compact_form is not None and
                (_isscalar(other) or (isinstance(other, np.ndarray) and other.dtype != object))):
            A, x, b, shape = self._compact_form
            nb = (b.reshape(shape) + other).reshape(-1)
            if nb.shape[0] == b.shape[0]:
                return MLinExpr._compact(A, x, nb, shape)
        return _elementwise(lambda p, q: p + q, self, other)

    def __radd__(self, other):
        return self.__add__(other)

    def __sub__(self, other):
        np = _np()
        if _isscalar(other) or (isinstance(other, np.ndarray) and other.dtype != object):
            return self.__add__(-other)
        if (self._compact_form is not None and isinstance(other, MLinExpr) and
                other._compact_form is not None and other._compact_form[1] is
                self._compact_form[1] and other.shape == self.shape):
            A1, x, b1, shape = self._compact_form
            A2, _, b2, _ = other._compact_form
            return MLinExpr._compact(A1 - A2, x, b1 - b2, shape)
        return _elementwise(lambda p, q: p - q, self, other)

    def __rsub__(self, other):
        return (-1.0 * self).__add__(other)

    def __mul__(self, other):
        np = _np()
        if self._compact_form is not None and _isscalar(other):
            A, x, b, shape = self._compact_form
            return MLinExpr._compact(A * float(other), x, b * float(other), shape)
        return _elementwise(lambda p, q: p * q, self, other)

    def __rmul__(self, other):
        return self.__mul__(other)

    def __neg__(self):
        return self.__mul__(-1.0)

    def __matmul__(self, other):
        """(A x + b) @ y for a 1-D expression and a 1-D MVar: a quadratic expression."""
        np = _np()
        if isinstance(other, MVar) and other.ndim == 1 and self.ndim == 1:
            if self._compact_form is not None:
                A, x, b, shape = self._compact_form
                if A.shape[0] != other.shape[0]:
                    raise ValueError("matmul: dimension mismatch")
                lin = MLinExpr._compact(b.reshape(1, -1), other, None, ())
                return MQuadExpr._compactform(x, A.T.tocsr(), other, lin)
            total = QuadExpr()
            for e, v in zip(self._learr.flat, other._vararr.flat):
                total += e * v
            return MQuadExpr._fromscalar(total)
        if isinstance(other, np.ndarray) and other.dtype != object:
            return _wrap_elements(np.dot(self._learr, other)) if self.ndim else NotImplemented
        return NotImplemented

    def __rmatmul__(self, other):
        np = _np()
        sp = _sp()
        if (self._compact_form is not None and self.ndim == 1 and
                (sp.issparse(other) or (isinstance(other, np.ndarray) and other.ndim == 2))):
            A, x, b, shape = self._compact_form
            M = sp.csr_matrix(other, dtype=np.float64)
            return MLinExpr._compact(M @ A, x, M @ b)
        if isinstance(other, np.ndarray) and other.dtype != object:
            arr = self._learr
            if other.ndim == 2 and arr.ndim == 1:
                out = np.empty(other.shape[0], dtype=object)
                for i in range(other.shape[0]):
                    total = LinExpr()
                    for c, e in zip(other[i], arr):
                        if c != 0:
                            total += float(c) * e
                    out[i] = total
                return MLinExpr(out)
        return NotImplemented

    def __repr__(self):
        return "<zelvonpy.MLinExpr (%s)>" % ", ".join(str(d) for d in self.shape)


class MQuadExpr(_MatrixBase):
    """An array of quadratic expressions."""

    def __init__(self, qearr=None, ndle=None):
        np = _np()
        if qearr is None:
            qearr = np.empty((), dtype=object)
            qearr[()] = QuadExpr()
        self._qearr_store = qearr
        self._ndle_store = ndle
        self._compact_form = None

    @classmethod
    def _fromqearr(cls, qearr):
        return cls(qearr)

    @classmethod
    def _fromscalar(cls, q):
        arr = _objarray(())
        arr[()] = q
        return cls(arr)

    @classmethod
    def _compactform(cls, xL, Q, xR, lin):
        self = cls.__new__(cls)
        self._qearr_store = None
        self._ndle_store = lin
        self._compact_form = (xL, Q, xR)
        return self

    @property
    def _is_compact(self):
        return self._compact_form is not None

    def _extract_xQy(self):
        return self._compact_form

    def _quadpart(self):
        """The single quadratic expression of the compact form's quadratic part."""
        xL, Q, xR = self._compact_form
        Q = _sp().coo_matrix(Q)
        lv = list(xL._vararr.flat)
        rv = list(xR._vararr.flat)
        q = QuadExpr()
        q.addTerms([float(c) for c in Q.data], [lv[i] for i in Q.row], [rv[j] for j in Q.col])
        return q

    def _full_qearr(self):
        """The elements as quadratic expressions, linear parts included."""
        np = _np()
        if self._compact_form is not None:
            q = self._quadpart()
            q.add(self._ndle_store.item())
            arr = np.empty((), dtype=object)
            arr[()] = q
            return arr
        if self._ndle_store is None:
            return self._qearr_store
        return _vectorize(lambda q, e: q + e, self._qearr_store, self._ndle_store._learr)

    @property
    def _qearr(self):
        """The quadratic parts of the elements (their linear parts are _ndle)."""
        np = _np()
        if self._compact_form is not None:
            arr = np.empty((), dtype=object)
            arr[()] = self._quadpart()
            return arr
        if self._ndle_store is None:
            self._split()
        return self._qearr_store

    @property
    def _ndle(self):
        if self._ndle_store is None:
            self._split()
        return self._ndle_store

    def _split(self):
        """Splits full elements into quadratic parts and an MLinExpr of linear parts."""
        np = _np()
        arr = self._qearr_store
        quads = np.empty(arr.shape, dtype=object)
        lins = np.empty(arr.shape, dtype=object)
        for idx in np.ndindex(arr.shape):
            full = arr[idx]
            q = QuadExpr()
            q.addTerms(list(full._coeffs), list(full._vars1), list(full._vars2))
            quads[idx] = q
            lins[idx] = full.getLinExpr()
        self._qearr_store = quads
        self._ndle_store = MLinExpr(lins)

    def _elements_for_shape(self):
        if self._compact_form is not None:
            return _np().empty((), dtype=object)
        return self._qearr_store

    @property
    def shape(self):
        if self._compact_form is not None:
            return ()
        return self._qearr_store.shape

    def item(self):
        arr = self._full_qearr()
        if arr.size != 1:
            raise ValueError("can only convert an array of size 1 to a single element")
        return arr.reshape(-1)[0]

    def __getitem__(self, key):
        sub = self._full_qearr()[key]
        if isinstance(sub, QuadExpr):
            return MQuadExpr._fromscalar(sub)
        return MQuadExpr(sub)

    def sum(self, axis=None):
        np = _np()
        arr = self._full_qearr()
        if axis is None:
            total = QuadExpr()
            for e in arr.flat:
                total += e
            return MQuadExpr._fromscalar(total)
        moved = np.moveaxis(arr, axis, -1)
        out = np.empty(moved.shape[:-1], dtype=object)
        for idx in np.ndindex(out.shape):
            total = QuadExpr()
            for e in moved[idx]:
                total += e
            out[idx] = total
        return MQuadExpr(out)

    def __add__(self, other):
        if (self._compact_form is not None and
                (_isscalar(other) or isinstance(other, (MLinExpr, MVar, Var, LinExpr)))):
            lin = self._ndle_store + other
            if isinstance(lin, MLinExpr) and lin.shape in ((), (1,)):
                xL, Q, xR = self._compact_form
                return MQuadExpr._compactform(xL, Q, xR, lin.reshape(()))
        return _elementwise(lambda p, q: p + q, self, other)

    def __radd__(self, other):
        return self.__add__(other)

    def __sub__(self, other):
        if _isscalar(other) or isinstance(other, (MLinExpr, MVar, Var, LinExpr)):
            return self.__add__(-1.0 * other)
        return _elementwise(lambda p, q: p - q, self, other)

    def __mul__(self, other):
        if self._compact_form is not None and _isscalar(other):
            xL, Q, xR = self._compact_form
            return MQuadExpr._compactform(xL, Q * float(other), xR, self._ndle_store * other)
        return _elementwise(lambda p, q: p * q, self, other)

    def __rmul__(self, other):
        return self.__mul__(other)

    def __repr__(self):
        return "<zelvonpy.MQuadExpr (%s)>" % ", ".join(str(d) for d in self.shape)


class MNLExpr(_MatrixBase):
    """An array of nonlinear expressions."""

    def __init__(self, nlearr):
        np = _np()
        if not isinstance(nlearr, np.ndarray):
            nlearr = np.array(nlearr, dtype=object)
        self._nlearr = nlearr

    def _elements_for_shape(self):
        return self._nlearr

    @classmethod
    def _from_mvar(cls, mvar):
        return cls(_vectorize(NLExpr._from_var, mvar._vararr))

    @classmethod
    def _from_mlinexpr(cls, mle):
        return cls(_vectorize(NLExpr._from_linexpr, mle._learr))

    @classmethod
    def _from_mquadexpr(cls, mqe):
        return cls(_vectorize(NLExpr._from_quadexpr, mqe._full_qearr()))

    @classmethod
    def _coerce_to_exprtree_array(cls, x):
        if isinstance(x, MVar):
            x = cls._from_mvar(x)
        elif isinstance(x, MLinExpr):
            x = cls._from_mlinexpr(x)
        elif isinstance(x, MQuadExpr):
            x = cls._from_mquadexpr(x)
        if not isinstance(x, MNLExpr):
            raise TypeError("Could not convert %s to an array of expression trees" % (x,))
        return _vectorize(lambda e: e._root, x._nlearr)

    def __getitem__(self, key):
        sub = self._nlearr[key]
        if isinstance(sub, NLExpr):
            arr = _objarray(())
            arr[()] = sub
            return MNLExpr(arr)
        return MNLExpr(sub)

    def __repr__(self):
        return "<zelvonpy.MNLExpr (%s)>" % ", ".join(str(d) for d in self.shape)


class _MConstrBase(_MatrixBase):
    """An array of constraints; library attributes read and written as arrays."""

    def _elements_for_shape(self):
        return self._constrarr

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        np = _np()
        arr = self._elements_for_shape()
        return np.array([getattr(c, name) for c in arr.flat]).reshape(arr.shape)

    def __setattr__(self, name, value):
        if name.startswith("_"):
            object.__setattr__(self, name, value)
            return
        np = _np()
        arr = self._elements_for_shape()
        vals = np.broadcast_to(np.asarray(value), arr.shape)
        for c, val in zip(arr.flat, vals.flat):
            setattr(c, name, val.item() if hasattr(val, "item") else val)

    def getAttr(self, attrname):
        return self.__getattr__(attrname)

    def setAttr(self, attrname, value):
        self.__setattr__(attrname, value)

    def __getitem__(self, key):
        sub = self._elements_for_shape()[key]
        arr = sub if isinstance(sub, _np().ndarray) else _np().array(sub, dtype=object)
        return type(self)(arr)

    def __repr__(self):
        return "<zelvonpy.%s (%s)>" % (type(self).__name__,
                                       ", ".join(str(d) for d in self.shape))

    def __le__(self, other):
        return NotImplemented

    __ge__ = __le__
    __eq__ = object.__eq__
    __hash__ = object.__hash__


class MConstr(_MConstrBase):
    """An array of linear constraints."""

    def __init__(self, constrarr):
        self._constrarr = constrarr


class MQConstr(_MConstrBase):
    """An array of quadratic constraints."""

    def __init__(self, qconstrarr):
        self._qconstrarr = qconstrarr

    def _elements_for_shape(self):
        return self._qconstrarr


class MGenConstr(_MConstrBase):
    """An array of general constraints."""

    def __init__(self, constrarr):
        self._constrarr = constrarr


class MNLConstr(_MConstrBase):
    """An array of nonlinear constraints."""

    def __init__(self, constrarr):
        self._constrarr = constrarr

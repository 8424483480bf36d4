"""
Utility functions that are *only* used by the Model class.
Free to depend on zelvonpy classes.
"""

import dis
import functools
import itertools
import operator
from collections.abc import Iterable

from zelvonpy._core import (Constr, ZelvonError, QConstr, Var, SOS, GenConstr, NLExpr,
                            _isscalar, tupledict)
from zelvonpy._zlv import ZLV
from zelvonpy._matrixapi import (MConstr, MLinExpr, MQConstr, MQuadExpr, MVar, MGenConstr,
                                 MNLExpr)
from zelvonpy._util import _isstr

from zelvonpy._core cimport LinExpr, QuadExpr


def _simpleexpr(arg):
    if _isscalar(arg) or isinstance(arg, Var) or isinstance(arg, LinExpr):
        e = LinExpr(arg)
        e._normalize()
        return e
    if isinstance(arg, MVar) or isinstance(arg, MLinExpr):
        return LinExpr(arg.item())
    if isinstance(arg, MQuadExpr):
        if arg._is_compact:
            raise ValueError("a compact matrix expression has no single element")
        item = arg.item()
        if item.size() == 0:
            le = item.getLinExpr()
            le._normalize()
            return le
        item._normalize()
        return item
    if isinstance(arg, QuadExpr):
        if arg.size() == 0:
            le = LinExpr(arg.getLinExpr())
            le._normalize()
            return le
        q = QuadExpr(arg)
        q._normalize()
        return q
    raise ZelvonError(-1, "Unable to convert argument to an expression")


cdef object _notinmodel(str message):
    return ZelvonError(ZLV.ERROR_NOT_IN_MODEL, message)


def _extract_varlike_cindex(source, model=None):
    if isinstance(source, Var):
        element = source
    elif isinstance(source, MVar):
        element = source.item()
    else:
        raise TypeError(format(source, "") + " is not a variable")
    cindex = element.__cindex__()
    if model is not None and not model._owns(element):
        raise _notinmodel("Variable not in model")
    if cindex < 0:
        raise _notinmodel("Variable not in model")
    return cindex


def _extract_constrlike_cindex(source, model=None):
    if isinstance(source, Constr):
        element = source
    elif isinstance(source, MConstr):
        element = source.item()
    else:
        raise TypeError(format(source, "") + " is not a constraint")
    cindex = element.__cindex__()
    if cindex < 0 or (model is not None and not model._owns(element)):
        raise _notinmodel("Constraint not in model")
    return cindex


def _extract_qconstrlike_cindex(source, model=None):
    if isinstance(source, QConstr):
        element = source
    elif isinstance(source, MQConstr):
        element = source.item()
    else:
        raise TypeError(format(source, "") + " is not a quadratic constraint")
    cindex = element.__cindex__()
    if cindex < 0 or (model is not None and not model._owns(element)):
        raise _notinmodel("Constraint not in model")
    return cindex


def _extract_genconstrlike_cindex(source, model=None):
    if isinstance(source, GenConstr):
        element = source
    elif isinstance(source, MGenConstr):
        element = source.item()
    else:
        raise TypeError(format(source, "") + " is not a general constraint")
    cindex = element.__cindex__()
    if cindex < 0 or (model is not None and not model._owns(element)):
        raise _notinmodel("General constraint not in model")
    return cindex


def _extract_soslike_cindex(source, model=None):
    if not isinstance(source, SOS):
        raise TypeError(format(source, "") + " is not an SOS constraint")
    cindex = source.__cindex__()
    if cindex < 0 or (model is not None and not model._owns(source)):
        raise _notinmodel("SOS not in model")
    return cindex


def _convert_mle_to_predvar_predval(mle):
    import numpy as np
    if mle._is_compact:
        mle = mle._to_full()
    learr = mle._learr
    for le in learr.flat:
        if le.size() != 1 or abs(le.getCoeff(0) - 1) >= 1e-6:
            return (None, None)
    getvar = np.vectorize(lambda le: le.getVar(0), otypes=[object])
    return (MVar(getvar(learr)), -mle.getConstant())


def _indexname(name, index):
    if not name:
        return ""
    if _isstr(index):
        text = index
    else:
        try:
            text = ",".join(str(item) for item in index)
        except TypeError:
            text = str(index)
    return str(name) + "[" + text + "]"


def simplify_tuple(tup):
    if len(tup) == 1:
        return tup[0]
    return tup


def _instruction_argvals(c):
    for instr in dis.get_instructions(c):
        if instr.opname == "MAKE_CELL":
            continue
        if isinstance(instr.argval, tuple):
            for item in instr.argval:
                yield item
        elif isinstance(instr.argval, str):
            yield instr.argval


def _genexpr_key(x):
    f = x.gi_frame
    code = f.f_code
    myvars = code.co_cellvars + code.co_varnames[1:]
    if len(myvars) <= 1:
        def singlekey():
            return f.f_locals[myvars[0]]
        return singlekey
    varorder = []
    candidates = set(myvars)
    for name in _instruction_argvals(code):
        if name in candidates:
            varorder.append(name)
            candidates.remove(name)

    def multikey():
        values = []
        for name in varorder:
            local = f.f_locals
            if name in local:
                values.append(f.f_locals[name])
        return simplify_tuple(tuple(values))
    return multikey


def _nd_indexed_names(prefix, shape):
    import numpy as np
    if shape == ():
        return [prefix]
    cdef int n = max(shape)
    if np.prod(shape) == n:
        npos = int(np.argmax(shape))
        before = "0," * npos
        after = ",0" * (len(shape) - npos - 1)
        return [str(prefix) + "[" + before + str(i) + after + "]" for i in range(n)]
    return ["{:s}[{}]".format(prefix, ",".join("%d" % k for k in idx))
            for idx in itertools.product(*[range(d) for d in shape])]


def _map_coldata_to_vars(coldata, v, dtype=None):
    if isinstance(v, Var):
        return coldata[v.__cindex__()]
    if isinstance(v, MVar):
        return v._indexed_data(coldata, dtype)
    isdict = isinstance(v, dict)
    vals = list(v.values()) if isdict else v
    if len(vals) == 0:
        result = []
    elif isinstance(vals[0], Var):
        result = [coldata[x.__cindex__()] for x in vals]
    else:
        result = [x._indexed_data(coldata, dtype) for x in vals]
    if isdict:
        return tupledict(zip(v.keys(), result))
    return result


class _listify(object):
    def __init__(self, *indexes, **kwargs):
        x = [range(arg) if type(arg) is int else arg for arg in indexes]
        if len(x) > 1:
            index = []
            for combo in itertools.product(*x):
                key = []
                for component in combo:
                    if type(component) is tuple:
                        key.extend(component)
                    else:
                        key.append(component)
                index.append(tuple(key))
        else:
            index = list(x[0])
        self.index = index
        self.kwargs = kwargs
        self.len = len(index)

    def flatten(self, x):
        for item in x:
            if isinstance(item, str):
                return x
        try:
            w = list(itertools.chain(*x))
        except TypeError:
            return x
        if w == x:
            return x
        return self.flatten(w)

    def listify(self, arg, default):
        val = self.kwargs.get(arg, default)
        if isinstance(val, dict):
            return [val.get(key, default) for key in self.index]
        if isinstance(val, str):
            return [val] * self.len
        if isinstance(val, Iterable):
            return self.flatten(list(val))
        return [val] * self.len


def _wheres_bitvector(wheres):
    return functools.reduce(operator.or_, map(functools.partial(operator.lshift, 1), wheres), 0)


def _coerce_into_nlexpr(nle):
    if isinstance(nle, NLExpr):
        return nle
    if isinstance(nle, Var):
        return NLExpr._from_var(nle)
    if isinstance(nle, LinExpr):
        return NLExpr._from_linexpr(nle)
    if isinstance(nle, QuadExpr):
        return NLExpr._from_quadexpr(nle)
    if _isscalar(nle):
        return NLExpr._from_constant(nle)
    if isinstance(nle, MVar):
        return MNLExpr._from_mvar(nle)
    if isinstance(nle, MLinExpr):
        return MNLExpr._from_mlinexpr(nle)
    if isinstance(nle, MQuadExpr):
        return MNLExpr._from_mquadexpr(nle)
    if isinstance(nle, MNLExpr):
        return nle
    raise ValueError(f"Could not convert {nle} to NLExpr")


def _unpack_minus(nle):
    tree = nle._root
    if tree.opcode != ZLV.OPCODE_MINUS:
        return (nle, 0.0)
    left, right = tree.children
    if right.opcode != ZLV.OPCODE_CONSTANT:
        return (nle, 0.0)
    (value,) = right.children
    return (NLExpr(left), value)


def _quadexpr_to_qarrays(cmodel, quadexpr):
    from array import array
    qnz = quadexpr.size()
    if qnz > ZLV.MAXINT:
        raise ZelvonError(ZLV.ERROR_EXCEED_2B_NONZEROS,
                          "Expression has more than 2 billion quadratic terms")
    n = max(qnz, 1)
    qrow = array("i", bytes(4 * n))
    qcol = array("i", bytes(4 * n))
    qval = array("d", bytes(8 * n))
    i = 0
    for coeff, v1, v2 in quadexpr.quadTerms():
        if i >= qnz:
            raise ValueError("quadTerms() yields more terms than size() counts")
        c = float(coeff)
        qrow[i] = v1.__cindex__()
        qcol[i] = v2.__cindex__()
        qval[i] = c
        if v1._cmodel is not cmodel or qrow[i] < 0:
            raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
        if v2._cmodel is not cmodel or qcol[i] < 0:
            raise ZelvonError(ZLV.ERROR_NOT_IN_MODEL, "Variable not in model")
        i += 1
    return (qnz, qrow, qcol, qval)

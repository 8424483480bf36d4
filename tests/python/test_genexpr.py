"""General expressions (max_, min_, abs_, and_, or_, norm) and indicator implications written
with >>: each form, added through Model.addConstr, queues the same general constraint as the
direct addGenConstr* call, and the forms the dispatcher refuses give their errors."""

import math
import types

import pytest

import zelvonpy as zp
from zelvonpy import ZLV, abs_, and_, max_, min_, norm, or_

GETTERS = {0: "getGenConstrMax", 1: "getGenConstrMin", 2: "getGenConstrAbs",
           3: "getGenConstrAnd", 4: "getGenConstrOr", 5: "getGenConstrNorm",
           7: "getGenConstrIndicator"}


def build(env, add):
    """A model with the variables x, y, z, w (continuous), b[0..3] (binary) and v (an MVar of
    two), to which add(m, v) adds general constraints; returns the model after its update."""
    m = zp.Model("gx", env=env)
    ns = types.SimpleNamespace()
    for name in ("x", "y", "z", "w"):
        setattr(ns, name, m.addVar(lb=-10, name=name))
    ns.b = m.addVars(4, vtype=ZLV.BINARY, name="b")
    ns.v = m.addMVar(2, lb=-10, name="v")
    m.update()
    add(m, ns)
    m.update()
    return m


def plain(value):
    """A value of a getter with variables replaced by their names, comparable across models."""
    if isinstance(value, zp.Var):
        return value.VarName
    if isinstance(value, zp.LinExpr):
        return [(value.getCoeff(k), value.getVar(k).VarName) for k in range(value.size())]
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    return value


def records(m):
    """Every general constraint of m as (type, name, the getter's data)."""
    out = []
    for g in m.getGenConstrs():
        kind = g.GenConstrType
        out.append((kind, g.GenConstrName, plain(getattr(m, GETTERS[kind])(g))))
    return out


# (id, the form through addConstr, the direct call that must give the same record)
FORMS = [
    ("max", lambda m, n: m.addConstr(n.z == max_(n.x, n.y)),
     lambda m, n: m.addGenConstrMax(n.z, [n.x, n.y])),
    ("max-list-numbers", lambda m, n: m.addConstr(n.z == max_([n.x, 3], n.y, 5.5)),
     lambda m, n: m.addGenConstrMax(n.z, [n.x, n.y], 5.5)),
    ("max-constant", lambda m, n: m.addConstr(n.z == max_(n.x, constant=7), name="mx"),
     lambda m, n: m.addGenConstrMax(n.z, [n.x], 7.0, name="mx")),
    ("max-mvar", lambda m, n: m.addConstr(n.z == max_(n.v, n.x)),
     lambda m, n: m.addGenConstrMax(n.z, n.v.tolist() + [n.x])),
    ("max-coefficient-one", lambda m, n: m.addConstr(1.0000005 * n.z == max_(n.x, n.y)),
     lambda m, n: m.addGenConstrMax(n.z, [n.x, n.y])),
    ("min", lambda m, n: m.addConstr(n.z == min_(n.x, n.y, 2)),
     lambda m, n: m.addGenConstrMin(n.z, [n.x, n.y], 2.0)),
    ("min-tuple-constant", lambda m, n: m.addConstr(n.z == min_((n.x, n.y), constant=-1)),
     lambda m, n: m.addGenConstrMin(n.z, [n.x, n.y], -1.0)),
    ("abs", lambda m, n: m.addConstr(n.z == abs_(n.x), name="a"),
     lambda m, n: m.addGenConstrAbs(n.z, n.x, name="a")),
    ("and", lambda m, n: m.addConstr(n.b[3] == and_(n.b[0], n.b[1], n.b[2])),
     lambda m, n: m.addGenConstrAnd(n.b[3], [n.b[0], n.b[1], n.b[2]])),
    ("and-list", lambda m, n: m.addConstr(n.b[3] == and_([n.b[0], n.b[1]], n.b[2])),
     lambda m, n: m.addGenConstrAnd(n.b[3], [n.b[0], n.b[1], n.b[2]])),
    ("and-empty", lambda m, n: m.addConstr(n.b[3] == and_()),
     lambda m, n: m.addGenConstrAnd(n.b[3], [])),
    ("or-lists", lambda m, n: m.addConstr(n.b[3] == or_(n.b.select(0), [n.b[1]])),
     lambda m, n: m.addGenConstrOr(n.b[3], [n.b[0], n.b[1]])),
    ("or-tupledict", lambda m, n: m.addConstr(n.b[3] == or_(n.b)),
     lambda m, n: m.addGenConstrOr(n.b[3], [n.b[0], n.b[1], n.b[2], n.b[3]])),
    ("norm-0", lambda m, n: m.addConstr(n.z == norm([n.x, n.y], 0)),
     lambda m, n: m.addGenConstrNorm(n.z, [n.x, n.y], 0)),
    ("norm-1-mvar", lambda m, n: m.addConstr(n.z == norm(n.v, 1)),
     lambda m, n: m.addGenConstrNorm(n.z, n.v, 1)),
    ("norm-2", lambda m, n: m.addConstr(n.z == norm((n.x, n.y), 2), name="n2"),
     lambda m, n: m.addGenConstrNorm(n.z, [n.x, n.y], 2, name="n2")),
    ("norm-inf", lambda m, n: m.addConstr(n.z == norm([n.x, n.y], ZLV.INFINITY)),
     lambda m, n: m.addGenConstrNorm(n.z, [n.x, n.y], math.inf)),
    ("indicator", lambda m, n: m.addConstr((n.b[0] == 1) >> (n.x + n.y >= 4), name="i"),
     lambda m, n: m.addGenConstrIndicator(n.b[0], 1, n.x + n.y, ZLV.GREATER_EQUAL, 4, "i")),
    ("indicator-zero", lambda m, n: m.addConstr((n.b[1] == 0) >> (2 * n.x - 1 <= n.y)),
     lambda m, n: m.addGenConstrIndicator(n.b[1], 0, 2 * n.x - n.y, ZLV.LESS_EQUAL, 1)),
    ("indicator-shifted", lambda m, n: m.addConstr((n.b[1] - 1 == 0) >> (n.x == 3)),
     lambda m, n: m.addGenConstrIndicator(n.b[1], True, n.x == 3)),
]


@pytest.mark.parametrize("form, direct", [f[1:] for f in FORMS], ids=[f[0] for f in FORMS])
def test_form_queues_the_direct_record(env, form, direct):
    got = build(env, lambda m, n: form(m, n))
    want = build(env, lambda m, n: direct(m, n))
    assert got.NumGenConstrs == 1
    assert records(got) == records(want)
    assert got.getGenConstrs()[0] is got._genconstrs[-1]
    got.dispose()
    want.dispose()


def test_form_returns_registered_genconstr(model):
    x, y, z = (model.addVar(name=n) for n in "xyz")
    g = model.addConstr(z == max_(x, y), name="g")
    assert isinstance(g, zp.GenConstr) and g.__cindex__() == -1
    h = model.addConstr(z == min_(x, y))
    model.update()
    assert model.getGenConstrs() == [g, h]
    assert (g.__cindex__(), h.__cindex__()) == (0, 1)
    assert g.GenConstrName == "g"


def test_genexpr_objects():
    e = max_(1, 2, constant=3)
    assert isinstance(e, zp.GenExpr)
    assert str(e) == "max_(1, 2, constant=3)"
    assert isinstance(norm([], 1), zp.GenExpr)
    with pytest.raises(TypeError):
        max_(1) + 1


def _other_var(env):
    other = zp.Model("other", env=env)
    v = other.addVar(name="foreign")
    other.update()
    return other, v


# (id, the refused call, the error class, its code or None, the message)
REFUSALS = [
    ("genexpr-left", lambda m, n: m.addConstr(max_(n.x, n.y) == n.z), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT,
     "General expressions can only appear on the right hand side of a constraint"),
    ("genexpr-left-le", lambda m, n: m.addConstr(min_(n.x) <= n.z), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only appear on the right hand side"),
    ("sense", lambda m, n: m.addConstr(n.z <= max_(n.x, n.y)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var"),
    ("coefficient", lambda m, n: m.addConstr(2 * n.z == max_(n.x, n.y)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var"),
    ("coefficient-off", lambda m, n: m.addConstr(1.00001 * n.z == abs_(n.x)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var"),
    ("two-vars", lambda m, n: m.addConstr(n.z + n.w == abs_(n.x)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var"),
    ("constant", lambda m, n: m.addConstr(n.z + 3 == abs_(n.x)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var"),
    ("quadratic", lambda m, n: m.addConstr(n.z * n.z == abs_(n.x)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "General expressions can only be equal to a single var"),
    ("number-in-and", lambda m, n: m.addConstr(n.b[3] == and_(n.b[0], 1)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "Invalid data in vars array"),
    ("text-in-max", lambda m, n: m.addConstr(n.z == max_(n.x, "y")), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "Invalid data in vars array"),
    ("nested-list", lambda m, n: m.addConstr(n.z == max_([[n.x]])), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "Invalid data in vars array"),
    ("norm-type", lambda m, n: m.addConstr(n.z == norm([n.x], 3)), zp.ZelvonError,
     ZLV.ERROR_VALUE_OUT_OF_RANGE, "Only 0, 1, 2, and INF norms supported"),
    ("norm-2d", lambda m, n: m.addConstr(n.z == norm(m.addMVar((2, 2)), 1)), TypeError, None,
     "Applicable only to 1-dim MVar"),
    ("abs-number", lambda m, n: m.addConstr(n.z == abs_(1.0)), TypeError, None,
     "1.0 is not a variable"),
    ("foreign-operand", lambda m, n: m.addConstr(n.z == max_(n.x, n.foreign)), zp.ZelvonError,
     ZLV.ERROR_NOT_IN_MODEL, "Variable not in model"),
    ("foreign-resultant", lambda m, n: m.addConstr(n.foreign == or_(n.b[0])), zp.ZelvonError,
     ZLV.ERROR_NOT_IN_MODEL, "Variable not in model"),
    ("objective", lambda m, n: m.setObjective(max_(n.x, n.y)), zp.ZelvonError, -1,
     "Objective cannot be a general expression"),
    ("indicator-two-vars", lambda m, n: m.addConstr((n.b[0] + n.b[1] == 1) >> (n.x <= 1)),
     zp.ZelvonError, ZLV.ERROR_INVALID_ARGUMENT,
     "Indicator constraints can only be triggered by a single binary variable at a given value"),
    ("indicator-sense", lambda m, n: m.addConstr((n.b[0] <= 1) >> (n.x <= 1)), zp.ZelvonError,
     ZLV.ERROR_INVALID_ARGUMENT, "Indicator constraints can only be triggered"),
    ("indicator-coefficient", lambda m, n: m.addConstr((2 * n.b[0] == 1) >> (n.x <= 1)),
     zp.ZelvonError, ZLV.ERROR_INVALID_ARGUMENT, "Indicator constraints can only be triggered"),
    ("indicator-value", lambda m, n: m.addConstr((n.b[0] == 2) >> (n.x <= 1)), zp.ZelvonError,
     ZLV.ERROR_VALUE_OUT_OF_RANGE, "Problem adding general constraint"),
    ("indicator-nan", lambda m, n: m.addConstr((n.b[0] == 1) >> (math.nan * n.x <= 1)),
     zp.ZelvonError, ZLV.ERROR_INVALID_ARGUMENT, "(?i)nan"),
]


@pytest.mark.parametrize("call, error, code, message", [r[1:] for r in REFUSALS],
                         ids=[r[0] for r in REFUSALS])
def test_refused_forms(env, call, error, code, message):
    m = zp.Model("gx", env=env)
    other, foreign = _other_var(env)
    ns = types.SimpleNamespace(foreign=foreign)
    for name in ("x", "y", "z", "w"):
        setattr(ns, name, m.addVar(name=name))
    ns.b = m.addVars(4, vtype=ZLV.BINARY, name="b")
    m.update()
    with pytest.raises(error, match=message) as info:
        call(m, ns)
    if code is not None:
        assert info.value.errno == code
    m.update()
    assert m.NumGenConstrs == len(m.getGenConstrs()) == 0
    other.dispose()
    m.dispose()


def test_constraint_families(model):
    x = model.addVars(3, name="x")
    z = model.addVars(3, name="z")
    b = model.addVars(3, vtype=ZLV.BINARY, name="b")
    mx = model.addConstrs((z[i] == max_(x[i], i) for i in range(3)), name="mx")
    ind = model.addConstrs(((b[i] == 1) >> (x[i] >= i) for i in range(3)), name="ind")
    model.update()
    assert model.NumGenConstrs == 6
    for i in range(3):
        assert mx[i].GenConstrName == "mx[%d]" % i
        assert model.getGenConstrMax(mx[i]) == (z[i], [x[i]], float(i))
        assert ind[i].GenConstrName == "ind[%d]" % i
        assert plain(model.getGenConstrIndicator(ind[i])) == ["b[%d]" % i, 1,
                                                              [(1.0, "x[%d]" % i)], ">",
                                                              float(i)]

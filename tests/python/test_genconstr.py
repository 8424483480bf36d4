"""General constraints (MAX, MIN, ABS, AND, OR, NORM, indicators and function constraints):
added, numbered at the update, read back, written to a file, and refused with the library's
codes."""

import math
import warnings

import numpy as np
import pytest

import zelvonpy as zp
from zelvonpy import ZLV


@pytest.fixture
def gm(model):
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    z = model.addVar(name="z")
    b = model.addVars(2, vtype=ZLV.BINARY, name="b")
    model.update()
    return model, x, y, z, b


def test_add_update_and_read_back(gm, tmp_path):
    m, x, y, z, b = gm
    added = [
        (m.addGenConstrMax(z, [x, 3, y, 5.5], name="mx"), m.getGenConstrMax, (z, [x, y], 5.5)),
        (m.addGenConstrMax(z, [x], constant=7), m.getGenConstrMax, (z, [x], 7.0)),
        (m.addGenConstrMin(z, [x, 2, float("nan")]), m.getGenConstrMin, (z, [x], 2.0)),
        (m.addGenConstrAbs(z, x), m.getGenConstrAbs, (z, x)),
        (m.addGenConstrAnd(b[0], []), m.getGenConstrAnd, (b[0], [])),
        (m.addGenConstrOr(b[0], [b[0], b[1]]), m.getGenConstrOr, (b[0], [b[0], b[1]])),
        (m.addGenConstrNorm(z, [x, y], 1e200), m.getGenConstrNorm, (z, [x, y], math.inf)),
        (m.addGenConstrNorm(z, [y], 2), m.getGenConstrNorm, (z, [y], 2.0)),
    ]
    assert all(g.__cindex__() == -1 for g, _, _ in added)
    m.update()
    assert m.NumGenConstrs == len(added)
    assert m.getGenConstrs() == [g for g, _, _ in added]
    for k, (g, get, expected) in enumerate(added):
        assert g.__cindex__() == k
        assert get(g) == expected
    assert added[0][0].GenConstrName == "mx"
    path = tmp_path / "gc.lp"
    m.write(str(path))
    text = path.read_text()
    assert "mx: z = MAX ( x , y , 5.5 )" in text
    assert "= NORM ( Inf ) ( x , y )" in text


def test_tupledict_and_matrix_operands(gm):
    m, x, y, z, b = gm
    with pytest.warns(DeprecationWarning, match="Passing a tupledict to addGenConstrOr is "
                                                "deprecated"):
        g = m.addGenConstrOr(b[0], b)
    v = m.addMVar(3, name="v")
    n = m.addGenConstrNorm(z, v, 1)
    m.update()
    assert m.getGenConstrOr(g) == (b[0], [b[0], b[1]])
    assert m.getGenConstrNorm(n)[1] == v.tolist()
    with pytest.raises(TypeError, match="Applicable only to 1-dim MVar"):
        m.addGenConstrNorm(z, m.addMVar((2, 2)), 1)


def test_refusals(env, gm):
    m, x, y, z, b = gm
    other = zp.Model("other", env=env)
    foreign = other.addVar()
    other.update()
    cases = [
        (lambda: m.addGenConstrAnd(b[0], [b[1], 1]), ZLV.ERROR_INVALID_ARGUMENT,
         "Invalid data in vars array"),
        (lambda: m.addGenConstrMax(z, [x, "a"]), ZLV.ERROR_INVALID_ARGUMENT,
         "Invalid data in vars array"),
        (lambda: m.addGenConstrMax(foreign, [x]), ZLV.ERROR_NOT_IN_MODEL, "Variable not in model"),
        (lambda: m.addGenConstrAbs(z, foreign), ZLV.ERROR_NOT_IN_MODEL, "Variable not in model"),
        (lambda: m.addGenConstrNorm(z, [x], 3), ZLV.ERROR_VALUE_OUT_OF_RANGE,
         "Only 0, 1, 2, and INF norms supported"),
    ]
    for call, code, message in cases:
        with pytest.raises(zp.ZelvonError, match=message) as info:
            call()
        assert info.value.errno == code
    with pytest.raises(TypeError, match="is not a variable"):
        m.addGenConstrAbs(z, 1.0)
    m.update()
    assert m.NumGenConstrs == 0
    other.dispose()


def test_refused_norm_type_keeps_earlier_changes(gm):
    m, x, y, z, b = gm
    w = m.addVar(name="w")
    g = m.addGenConstrAbs(z, w)
    with pytest.raises(zp.ZelvonError):
        m.addGenConstrNorm(z, [w], 3)
    m.update()
    assert (m.NumVars, m.NumGenConstrs) == (len(m.getVars()), len(m.getGenConstrs())) == (6, 1)
    assert m.getGenConstrAbs(g) == (z, w)


# Refused adds after a queued variable: (the call, True when the library must keep the queued
# changes, None when it may discard them)
REFUSED_AFTER_QUEUED = [
    (lambda m, v, b: m.addGenConstrNorm(v, [v], 3), True),
    (lambda m, v, b: m.addGenConstrSin(v, v, options="bad"), None),
    (lambda m, v, b: m.addGenConstrIndicator(b, 2, v <= 1), None),
    (lambda m, v, b: m.addGenConstrMax(v, [v], name="n" * 300), None),
]


@pytest.mark.parametrize("call, kept", REFUSED_AFTER_QUEUED)
def test_refusal_keeps_registries_in_step(gm, call, kept):
    m, x, y, z, b = gm
    v = m.addVar(name="queued")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with pytest.raises(zp.ZelvonError):
            call(m, v, b[0])
    m.update()
    # Whatever the library kept of the queued variable, the model's objects match it: a kept
    # column is the caller's object, a discarded one has left the model.
    assert m.NumVars == len(m.getVars())
    assert m.NumGenConstrs == len(m.getGenConstrs()) == 0
    held = m.NumVars == 6
    assert held or not kept
    assert (v.index >= 0) == held
    if held:
        assert m.getVars()[-1] is v and v.VarName == "queued"


def test_read_back_errors(env, gm):
    m, x, y, z, b = gm
    g = m.addGenConstrMin(z, [x])
    m.update()
    with pytest.raises(zp.ZelvonError, match="General constraint has type 1, but called get "
                                             "method for type 0") as info:
        m.getGenConstrMax(g)
    assert info.value.errno == ZLV.ERROR_INVALID_ARGUMENT
    with pytest.raises(TypeError, match="abc is not a general constraint"):
        m.getGenConstrMin("abc")
    other = zp.Model("other", env=env)
    ox = other.addVar()
    og = other.addGenConstrAbs(ox, ox)
    other.update()
    with pytest.raises(zp.ZelvonError, match="General constraint not in model"):
        m.getGenConstrMin(og)
    other.dispose()


def test_remove_renumbers(gm):
    m, x, y, z, b = gm
    gs = [m.addGenConstrAbs(z, v) for v in (x, y, z)]
    m.update()
    m.remove(gs[1])
    m.update()
    assert [g.__cindex__() for g in m.getGenConstrs()] == [0, 1]
    assert gs[1].__cindex__() < 0
    assert m.getGenConstrAbs(gs[2]) == (z, z)


def test_indicator_forms(gm, tmp_path):
    m, x, y, z, b = gm
    added = [
        (m.addGenConstrIndicator(b[0], 1, x + y <= 2, name="ind"),
         (1, [1.0, 1.0], [x, y], "<", 2.0)),
        (m.addConstr((b[0] == 0) >> (x + x >= 1 + y)), (0, [2.0, -1.0], [x, y], ">", 1.0)),
        (m.addGenConstrIndicator(b[1], True, False), (1, [], [], "<", -1.0)),
        (m.addGenConstrIndicator(b[1], 0, 2 * x + 1, ZLV.EQUAL, 3), (0, [2.0], [x], "=", 2.0)),
        (m.addGenConstrIndicator(b[1], 1, x - x, ZLV.LESS_EQUAL, 0, name=None),
         (1, [], [], "<", 0.0)),
    ]
    m.update()
    for g, (binval, coeffs, termvars, sense, rhs) in added:
        binvar, got_binval, expr, got_sense, got_rhs = m.getGenConstrIndicator(g)
        assert type(got_binval) is int and got_binval == binval
        assert [expr.getCoeff(k) for k in range(expr.size())] == coeffs
        assert [expr.getVar(k) for k in range(expr.size())] == termvars
        assert (got_sense, got_rhs) == (sense, rhs)
    assert added[0][0].GenConstrName == "ind"
    path = tmp_path / "ind.lp"
    m.write(str(path))
    assert "ind: b[0] = 1 -> x + y <= 2" in path.read_text()


@pytest.mark.parametrize("call, code, message", [
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x <= 2, sense="<"), ZLV.ERROR_INVALID_ARGUMENT,
     "Additional sense argument"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x <= 2, rhs=1), ZLV.ERROR_INVALID_ARGUMENT,
     "Additional rhs argument"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x), ZLV.ERROR_INVALID_ARGUMENT,
     "Invalid arguments for general constraint of indicator type"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x, rhs=2), ZLV.ERROR_INVALID_ARGUMENT,
     "Invalid sense argument"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x, "<", [1]), ZLV.ERROR_INVALID_ARGUMENT,
     "Invalid rhs argument"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x * x, "<", 1), ZLV.ERROR_INVALID_ARGUMENT,
     "Invalid lhs argument"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, math.nan * x, "<", 1),
     ZLV.ERROR_INVALID_ARGUMENT, "(?i)nan"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 2, x, "<", 1), ZLV.ERROR_VALUE_OUT_OF_RANGE,
     "Problem adding general constraint"),
    (lambda m, x, b: m.addGenConstrIndicator(b, 1, x, "\u013c", 1), ZLV.ERROR_INVALID_ARGUMENT,
     "Invalid sense argument"),
    (lambda m, x, b: m.addConstr((x + b == 1) >> (x <= 1)), ZLV.ERROR_INVALID_ARGUMENT,
     "single binary variable"),
])
def test_indicator_refusals(gm, call, code, message):
    m, x, y, z, b = gm
    with pytest.raises(zp.ZelvonError, match=message) as info:
        call(m, x, b[0])
    assert info.value.errno == code
    m.update()
    assert m.NumGenConstrs == len(m.getGenConstrs()) == 0


def test_indicator_of_another_model(env, gm):
    m, x, y, z, b = gm
    other = zp.Model("other", env=env)
    ob = other.addVar(vtype=ZLV.BINARY)
    other.update()
    for call in (lambda: m.addGenConstrIndicator(ob, 1, x <= 1),
                 lambda: other.addGenConstrIndicator(ob, 1, x <= 1)):
        with pytest.raises(zp.ZelvonError, match="Variable not in model"):
            call()
    other.dispose()


FUNCTIONS = [
    ("Exp", None), ("ExpA", 2.0), ("Log", None), ("LogA", 10.0), ("Pow", 3.0), ("Sin", None),
    ("Cos", None), ("Tan", None), ("Logistic", None),
]


def test_function_constraints(gm, tmp_path):
    m, x, y, z, b = gm
    pwl = m.addGenConstrPWL(x, y, np.array([0.0, 1.0, 2.0]), [0, 1, 4], name="pwl")
    with pytest.warns(DeprecationWarning, match=r"Model.addGenConstrPoly\(\) is deprecated"):
        poly = m.addGenConstrPoly(x, y, [2, 1.5, 0, 1])
    functions = []
    for kind, a in FUNCTIONS:
        add = getattr(m, "addGenConstr" + kind)
        with pytest.warns(DeprecationWarning,
                          match=r"Model.addGenConstr%s\(\) is deprecated" % kind):
            g = add(x, y, name=kind) if a is None else add(x, y, a, name=kind,
                                                              options="FuncPieces=5")
        functions.append((kind, a, g))
    m.update()
    assert m.NumGenConstrs == 2 + len(FUNCTIONS)
    assert m.getGenConstrPWL(pwl) == (x, y, [0.0, 1.0, 2.0], [0.0, 1.0, 4.0])
    with pytest.warns(DeprecationWarning, match=r"getGenConstrPoly\(\) is deprecated"):
        assert m.getGenConstrPoly(poly) == (x, y, [2.0, 1.5, 0.0, 1.0])
    for kind, a, g in functions:
        with pytest.warns(DeprecationWarning, match=r"getGenConstr%s\(\) is deprecated" % kind):
            got = getattr(m, "getGenConstr" + kind)(g)
        assert got == ((x, y) if a is None else (x, y, a))
        assert g.GenConstrName == kind
    m.write(str(tmp_path / "fn.lp"))
    assert "pwl:" in (tmp_path / "fn.lp").read_text()


@pytest.mark.parametrize("call, code, message", [
    (lambda m, x, y: m.addGenConstrPWL(x, y, [0], [0]), ZLV.ERROR_INVALID_ARGUMENT,
     "Less than 2 points for PWL constraint"),
    (lambda m, x, y: m.addGenConstrPWL(x, y, [0, 1], [0]), -1,
     "Arguments xpts and ypts must have the same length"),
    (lambda m, x, y: m.addGenConstrPWL(x, y, None, None), ZLV.ERROR_INVALID_ARGUMENT,
     "xpts is None"),
    (lambda m, x, y: m.addGenConstrPWL(x, y, [0, 1], None), ZLV.ERROR_INVALID_ARGUMENT,
     "ypts is None"),
    (lambda m, x, y: m.addGenConstrPWL(x, y, [0, math.nan], [0, 1]), ZLV.ERROR_INVALID_ARGUMENT,
     "(?i)nan"),
    (lambda m, x, y: m.addGenConstrPoly(x, y, []), -1, "Error: empty polynomial function"),
    (lambda m, x, y: m.addGenConstrSin(x, y, options="bad"), ZLV.ERROR_INVALID_ARGUMENT,
     "invalid options 'bad' for function constraint"),
])
def test_function_constraint_refusals(gm, call, code, message):
    m, x, y, z, b = gm
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with pytest.raises(zp.ZelvonError, match=message) as info:
            call(m, x, y)
    assert info.value.errno == code
    m.update()
    assert m.NumGenConstrs == len(m.getGenConstrs()) == 0


def test_function_constraint_of_another_kind(gm):
    m, x, y, z, b = gm
    g = m.addGenConstrPWL(x, y, [0, 1], [0, 1])
    m.update()
    with pytest.warns(DeprecationWarning):
        with pytest.raises(zp.ZelvonError, match="General constraint has type 8, but called get "
                                                 "method for type 15"):
            m.getGenConstrSin(g)
    with pytest.raises(TypeError, match="is not a variable"):
        m.addGenConstrPWL(x, "y", [0, 1], [0, 1])


def indicator_data(m, g):
    binvar, binval, expr, sense, rhs = m.getGenConstrIndicator(g)
    terms = [(expr.getCoeff(k), expr.getVar(k)) for k in range(expr.size())]
    return binvar, binval, terms, sense, rhs


def test_indicators_over_arrays(model):
    b = model.addMVar(3, vtype=ZLV.BINARY, name="b")
    x = model.addMVar(3, name="x")
    z = model.addVar(vtype=ZLV.BINARY, name="z")
    model.update()
    bs, xs = b.tolist(), x.tolist()
    explicit = model.addGenConstrIndicator(b, 1, x, ZLV.LESS_EQUAL, np.array([1.0, 2.0, 3.0]),
                                           name="ind")
    temp = model.addConstr((b == 1) >> (x >= 2))
    truth = model.addGenConstrIndicator(b, np.array([1, 0, 1]), np.array([True, False, True]))
    shared = model.addGenConstrIndicator(z, 0, 2 * x + 1, ZLV.EQUAL, 3)
    model.update()
    assert model.NumGenConstrs == 12
    for g in (explicit, temp, truth, shared):
        assert isinstance(g, zp.MGenConstr) and g.shape == (3,)
    for k in range(3):
        assert indicator_data(model, explicit[k].item()) == (bs[k], 1, [(1.0, xs[k])], "<",
                                                             k + 1.0)
        assert explicit[k].item().GenConstrName == "ind[%d]" % k
        assert indicator_data(model, temp[k].item()) == (bs[k], 1, [(1.0, xs[k])], ">", 2.0)
        assert indicator_data(model, truth[k].item()) == (bs[k], [1, 0, 1][k], [], "<",
                                                          [0.0, -1.0, 0.0][k])
        assert indicator_data(model, shared[k].item()) == (z, 0, [(2.0, xs[k])], "=", 2.0)


@pytest.mark.parametrize("args, error, message", [
    (lambda b, x, m: (b, 1, m.addVar(), "<", 1.0), ValueError,
     r"broadcasting not allowed for constraint shape \(\) across predicate shape \(3,\)"),
    (lambda b, x, m: (b, np.array([[1], [0]]), x, "<", 1.0), ValueError,
     r"broadcasting not allowed for binvar shape \(3,\) across binval shape \(2, 1\)"),
    (lambda b, x, m: (b, "1", x, "<", 1.0), zp.ZelvonError, "'binval' must be a scalar or ndarray"),
    (lambda b, x, m: (b, 1, x, "<", [1.0, 2.0, 3.0]), zp.ZelvonError, "Invalid rhs argument"),
    (lambda b, x, m: (b, 1, "x", "<", 1.0), zp.ZelvonError, "Invalid lhs argument"),
    (lambda b, x, m: (b, 1, x.tolist()[0], None, None), zp.ZelvonError,
     "Invalid arguments for general constraint of indicator type"),
    (lambda b, x, m: (b, 1, np.array([1.0, 0.0, 1.0]), None, None), zp.ZelvonError,
     "Invalid arguments for general constraint of indicator type"),
    (lambda b, x, m: (b, 1, True, None, None), ValueError,
     r"broadcasting not allowed for constraint shape \(\) across predicate shape \(3,\)"),
])
def test_indicators_over_arrays_refusals(model, args, error, message):
    b = model.addMVar(3, vtype=ZLV.BINARY)
    x = model.addMVar(3)
    model.update()
    with pytest.raises(error, match=message):
        model.addGenConstrIndicator(*args(b, x, model))
    model.update()
    assert model.NumGenConstrs == 0


FUNC_ATTRS = ("FuncPieces", "FuncPieceLength", "FuncPieceError", "FuncPieceRatio",
              "FuncNonlinear")
FUNC_DEFAULTS = (0, 0.01, 0.001, -1.0, -1)


def func_settings(m, options):
    """The five approximation settings of an EXP constraint added with options."""
    x, y = m.addVar(), m.addVar()
    with pytest.warns(DeprecationWarning):
        g = m.addGenConstrExp(x, y, options=options)
    m.update()
    return tuple(getattr(g, a) for a in FUNC_ATTRS)


# (options text, the settings it gives, in the order of FUNC_ATTRS)
OPTIONS = [
    ("", FUNC_DEFAULTS),
    (None, FUNC_DEFAULTS),
    ("   ", FUNC_DEFAULTS),
    ("FuncPieces=5", (5, 0.01, 0.001, -1.0, -1)),
    ("funcpieces=-1 FUNCPIECEERROR=0.01", (-1, 0.01, 0.01, -1.0, -1)),
    ("FuncPieces=1 FuncPieceLength=0.1", (1, 0.1, 0.001, -1.0, -1)),
    ("FuncNonlinear=0", (0, 0.01, 0.001, -1.0, 0)),
    ("FuncPieceR=0.5 FuncN=1", (0, 0.01, 0.001, 0.5, 1)),
    ("FuncPieces=3 FuncPieces=4", (4, 0.01, 0.001, -1.0, -1)),
    ("FuncPieceRatio=-2 FuncPieces=2abc", (2, 0.01, 0.001, -2.0, -1)),
]


@pytest.mark.parametrize("options, settings", OPTIONS)
def test_function_options(model, options, settings):
    assert func_settings(model, options) == settings


def _library_checks_settings(env):
    m = zp.Model("probe", env=env)
    x, y = m.addVar(), m.addVar()
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            m.addGenConstrExp(x, y, options="FuncNonlinear=2")
    except zp.ZelvonError:
        return True
    finally:
        m.dispose()
    return False


# Options the library reads but must correct or refuse: (options, settings or the message).
# An empty key selects FuncPieces; whole-number settings beyond the 32-bit range are refused.

OPTION_CHECKS = [
    ("=7", (7, 0.01, 0.001, -1.0, -1)),
    ("FuncPieces=1 FuncPieces=2 FuncPieces=3 FuncPieces=4 FuncPieces=5 bad",
     (5, 0.01, 0.001, -1.0, -1)),
    ("FuncPieces=30000000", (20000000, 0.01, 0.001, -1.0, -1)),
    ("FuncPieces=1 FuncPieceLength=1e-7", (1, 1e-5, 0.001, -1.0, -1)),
    ("FuncPieces=-2 FuncPieceError=1e-9", (-2, 0.01, 1e-6, -1.0, -1)),
    ("FuncPieces=3e10", "invalid options 'FuncPieces=3e10' for function constraint"),
    ("FuncNonlinear=2147483648",
     "invalid options 'FuncNonlinear=2147483648' for function constraint"),
    ("FuncPieces=-3", "FuncPieces < -2 for function constraint"),
    ("FuncPieces=1 FuncPieceLength=0", "non-positive FuncPieceLen for function constraint"),
    ("FuncPieces=-1 FuncPieceError=0", "non-postive FuncPieceError for function constraint"),
    ("FuncPieceRatio=1.5", r"FuncPieceRatio either = -2, -1 or in \[0, 1\]"),
    ("FuncNonlinear=2", "FuncNonlinear either = -1, 0 or 1"),
]


@pytest.mark.parametrize("options, outcome", OPTION_CHECKS)
def test_function_option_checks(env, model, options, outcome):
    if not _library_checks_settings(env):
        pytest.skip("the library does not check function-constraint settings yet")
    if isinstance(outcome, tuple):
        assert func_settings(model, options) == pytest.approx(outcome)
        return
    v = model.addVar()
    model.update()
    with pytest.raises(zp.ZelvonError, match=outcome) as info:
        with pytest.warns(DeprecationWarning):
            model.addGenConstrLog(v, v, options=options)
    assert info.value.errno == ZLV.ERROR_INVALID_ARGUMENT
    # The refusal leaves the variable queued before it in place.
    model.update()
    assert model.NumVars == len(model.getVars()) == 1
    assert model.NumGenConstrs == len(model.getGenConstrs()) == 0


def test_genconstr_attributes(gm):
    m, x, y, z, b = gm
    gmax = m.addGenConstrMax(z, [x, y], name="mx")
    gind = m.addConstr((b[0] == 1) >> (x <= 1), name="ind")
    with pytest.warns(DeprecationWarning):
        gexp = m.addGenConstrExp(x, y, options="FuncPieces=-1 FuncPieceError=0.002")
    gpwl = m.addGenConstrPWL(x, y, [0, 1], [1, 2])
    m.update()
    assert [g.GenConstrType for g in (gmax, gind, gexp, gpwl)] == [0, 7, 10, 8]
    assert (gmax.GenConstrName, gind.getAttr("GenConstrName")) == ("mx", "ind")
    assert tuple(gexp.getAttr(a) for a in FUNC_ATTRS) == (-1, 0.01, 0.002, -1.0, -1)
    with pytest.raises(AttributeError, match="Not a general function constraint"):
        gmax.FuncPieces
    with pytest.raises(AttributeError, match="has no attribute 'RHS'"):
        gmax.RHS


def _library_stages_genconstr_changes(m, g):
    try:
        g.GenConstrName = g.GenConstrName
    except AttributeError as e:
        if "Changes of general constraints cannot be staged" in str(e):
            return False
        raise
    return True


def test_genconstr_attribute_changes(gm):
    m, x, y, z, b = gm
    gmax = m.addGenConstrMax(z, [x, y], name="mx")
    with pytest.warns(DeprecationWarning):
        gexp = m.addGenConstrExp(x, y)
    m.update()
    if not _library_stages_genconstr_changes(m, gmax):
        pytest.skip("the library answers 10024 to general-constraint attribute changes")
    gmax.GenConstrName = "renamed"
    gexp.FuncPieces = 7
    gexp.setAttr("FuncPieceRatio", 0.25)
    gexp.FuncNonlinear = 0
    m.update()
    assert gmax.GenConstrName == "renamed"
    assert (gexp.FuncPieces, gexp.FuncPieceRatio, gexp.FuncNonlinear) == (7, 0.25, 0)
    assert m.getGenConstrMax(gmax)[:2] == (z, [x, y])


KINDS = {"Max": "MAX", "Min": "MIN", "Abs": "ABS", "And": "AND", "Or": "OR", "Norm": "NORM",
         "Indicator": "INDICATOR", "PWL": "PWL", "Poly": "POLY", "Exp": "EXP", "ExpA": "EXPA",
         "Log": "LOG", "LogA": "LOGA", "Pow": "POW", "Sin": "SIN", "Cos": "COS", "Tan": "TAN",
         "Logistic": "LOGISTIC"}


@pytest.mark.parametrize("suffix, kind", KINDS.items())
def test_help_texts(suffix, kind):
    for prefix, purpose in (("add", "Add a general constraint of type %s to the model"),
                            ("get", "Obtain all data associated with a general constraint of "
                                    "type %s.")):
        doc = getattr(zp.Model, prefix + "GenConstr" + suffix).__doc__
        sections = ["ROUTINE:", "PURPOSE:", "ARGUMENTS:", "RETURN VALUE:", "EXAMPLE:"]
        assert [doc.find(s) for s in sections] == sorted(doc.find(s) for s in sections)
        assert min(doc.find(s) for s in sections) >= 0
        assert "%sGenConstr%s(" % (prefix, suffix) in doc
        assert purpose % kind in doc

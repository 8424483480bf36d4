"""Function constraints and nonlinear general constraints y = f(x) optimized at default settings,
where they are handled as nonlinear rows of the global search. Each optimum is worked by hand
with calculus on one variable; the reported point must satisfy y = f(x)."""

import math

import pytest

from zelvonpy import ZLV, nlfunc

# (id, f, x bounds, objective coefficients (cx, cy), sense, optimum)
CASES = [
    # min exp(x) - 2x: 2 - 2 ln 2 at x = ln 2.
    ("exp", math.exp, (0.0, 1.0), (-2.0, 1.0), ZLV.MINIMIZE, 2 - 2 * math.log(2)),
    # max log(x) - x/2: ln 2 - 1 at x = 2.
    ("log", math.log, (0.1, 10.0), (-0.5, 1.0), ZLV.MAXIMIZE, math.log(2) - 1),
    # min sin(x) - x/2 on [0, 6]: cos x = 1/2 at 5 pi / 3.
    ("sin", math.sin, (0.0, 6.0), (-0.5, 1.0), ZLV.MINIMIZE,
     -math.sqrt(3) / 2 - 5 * math.pi / 6),
    # min x^3 - 3x on [0, 2]: -2 at x = 1.
    ("cube", lambda v: v ** 3, (0.0, 2.0), (-3.0, 1.0), ZLV.MINIMIZE, -2.0),
]


def add_function(m, case, x, y):
    """y = f(x) as a function constraint (nonlinear by the FuncNonlinear default)."""
    with pytest.warns(DeprecationWarning):
        if case == "exp":
            m.addGenConstrExp(x, y)
        elif case == "log":
            m.addGenConstrLog(x, y)
        elif case == "sin":
            m.addGenConstrSin(x, y)
        else:
            m.addGenConstrPoly(x, y, [1, 0, 0, 0])


def add_nl(m, case, x, y):
    """y = f(x) as a nonlinear general constraint."""
    expr = {"exp": lambda: nlfunc.exp(x), "log": lambda: nlfunc.log(x),
            "sin": lambda: nlfunc.sin(x), "cube": lambda: x * x * x}[case]()
    with pytest.warns(DeprecationWarning):
        m.addGenConstrNL(y, expr)


@pytest.mark.parametrize("form", [add_function, add_nl], ids=["function", "nl"])
@pytest.mark.parametrize("case, f, xb, c, sense, optimum", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolve", "nopresolve"])
def test_optimum_by_calculus(model, form, case, f, xb, c, sense, optimum, presolve):
    m = model
    m.Params.Presolve = presolve
    x = m.addVar(lb=xb[0], ub=xb[1], name="x")
    y = m.addVar(lb=-ZLV.INFINITY, name="y")
    form(m, case, x, y)
    m.setObjective(c[0] * x + c[1] * y, sense)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    tol = 1e-3 * max(1.0, abs(optimum))
    assert m.ObjVal == pytest.approx(optimum, abs=tol)
    if sense == ZLV.MINIMIZE:
        assert m.ObjBound <= optimum + tol
    else:
        assert m.ObjBound >= optimum - tol
    assert y.X == pytest.approx(f(x.X), abs=1e-5 * (1 + abs(y.X)))
    assert c[0] * x.X + c[1] * y.X == pytest.approx(m.ObjVal, abs=1e-6 * (1 + abs(m.ObjVal)))


def test_bounded_result_limits_the_argument(model):
    """exp(x) <= 5 through the bound of y: max x = ln 5."""
    m = model
    x = m.addVar(lb=-3, ub=3)
    y = m.addVar(ub=5)
    with pytest.warns(DeprecationWarning):
        m.addGenConstrNL(y, nlfunc.exp(x))
    m.setObjective(x + 0, ZLV.MAXIMIZE)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(math.log(5), abs=1e-3)
    assert y.X == pytest.approx(math.exp(x.X), abs=1e-5 * (1 + abs(y.X)))

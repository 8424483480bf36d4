"""Nonlinear models solved to local optimality (OptimalityTarget 1) through Model.optimize:
convex programs reach their known optima (reported optimal where the convexity test proves
them convex), a non-convex one ends at a local optimum that is never claimed global, and a
discrete model is refused."""

import math

import pytest

import zelvonpy as zp
from zelvonpy import ZLV, nlfunc


def exp_epigraph(m):
    """min y - 2x over y >= exp(x): x = ln 2, y = 2."""
    x = m.addVar(lb=-ZLV.INFINITY, name="x")
    y = m.addVar(lb=-ZLV.INFINITY, name="y")
    m.setObjective(y - 2 * x)
    m.addConstr(nlfunc.exp(x) <= y)
    rows = [lambda v: math.exp(v[0]) - v[1]]
    return [x, y], [math.log(2), 2.0], 2 - 2 * math.log(2), rows


def log_sum_exp(m):
    """min t over t >= log(exp(a) + exp(b)), a + b = 2: a = b = 1."""
    a = m.addVar(lb=-ZLV.INFINITY, name="a")
    b = m.addVar(lb=-ZLV.INFINITY, name="b")
    t = m.addVar(lb=-ZLV.INFINITY, name="t")
    m.setObjective(t + 0)
    m.addConstr(a + b == 2)
    m.addConstr(nlfunc.log(nlfunc.exp(a) + nlfunc.exp(b)) <= t)
    rows = [lambda v: math.log(math.exp(v[0]) + math.exp(v[1])) - v[2],
            lambda v: abs(v[0] + v[1] - 2)]
    return [a, b, t], [1.0, 1.0, 1 + math.log(2)], 1 + math.log(2), rows


def cosh_objective(m):
    """min exp(x) + exp(-x) as a nonlinear objective over [-5, 3]: x = 0, value 2."""
    x = m.addVar(lb=-5, ub=3, name="x")
    m.setObjective(nlfunc.exp(x) + nlfunc.exp(-x))
    return [x], [0.0], 2.0, []


def parabola_region(m):
    """min (x - 2)^2 + (y - 1)^2 over x^2 <= y, x + y <= 2: (1, 1), value 1, both rows active
    (multipliers 2/3 each)."""
    x = m.addVar(lb=-ZLV.INFINITY, name="x")
    y = m.addVar(lb=-ZLV.INFINITY, name="y")
    m.setObjective((x - 2) * (x - 2) + (y - 1) * (y - 1))
    m.addConstr(nlfunc.square(x) - y <= 0)
    m.addConstr(x + y <= 2)
    rows = [lambda v: v[0] ** 2 - v[1], lambda v: v[0] + v[1] - 2]
    return [x, y], [1.0, 1.0], 1.0, rows


def entropy_maximum(m):
    """max -(p log p + q log q) over p + q = 1 (written as min p log p + q log q): p = q = 1/2,
    value -log 2."""
    p = m.addVar(lb=1e-6, ub=1, name="p")
    q = m.addVar(lb=1e-6, ub=1, name="q")
    m.addConstr(p + q == 1)
    m.setObjective(p * nlfunc.log(p) + q * nlfunc.log(q))
    rows = [lambda v: abs(v[0] + v[1] - 1)]
    return [p, q], [0.5, 0.5], -math.log(2), rows


# Each convex program with the status of its local solve: optimal where the convexity test
# proves the model convex, first-order optimal where the form hides it (log of a convex sum,
# the product p log p).
CONVEX = [(exp_epigraph, ZLV.OPTIMAL), (log_sum_exp, ZLV.LOCALLY_OPTIMAL),
          (cosh_objective, ZLV.OPTIMAL), (parabola_region, ZLV.OPTIMAL),
          (entropy_maximum, ZLV.LOCALLY_OPTIMAL)]


@pytest.mark.parametrize("build,status", CONVEX, ids=[b.__name__ for b, _ in CONVEX])
def test_convex_programs_reach_their_optima(model, build, status):
    xs, xstar, fstar, rows = build(model)
    model.Params.OptimalityTarget = 1
    model.optimize()
    assert model.Status == status
    got = [v.X for v in xs]
    assert got == pytest.approx(xstar, abs=1e-6)
    assert model.ObjVal == pytest.approx(fstar, abs=1e-6)
    for row in rows:
        assert row(got) <= 1e-6
    for v, value in zip(xs, got):
        assert v.LB - 1e-6 <= value <= v.UB + 1e-6


def test_non_convex_program_ends_at_a_local_optimum(model):
    # min y over y >= sin(x), x in [2, 9]: the descent from the middle of the box ends at
    # x = 3 pi / 2; the row is not convex there, so no global claim is made.
    x = model.addVar(lb=2, ub=9, name="x")
    y = model.addVar(lb=-ZLV.INFINITY, name="y")
    model.setObjective(y + 0)
    model.addConstr(nlfunc.sin(x) <= y)
    model.Params.OptimalityTarget = 1
    model.optimize()
    assert model.Status == ZLV.LOCALLY_OPTIMAL
    assert x.X == pytest.approx(1.5 * math.pi, abs=1e-5)
    assert model.ObjVal == pytest.approx(-1.0, abs=1e-6)
    assert math.sin(x.X) - y.X <= 1e-6


def test_local_optimization_refusals(model):
    x = model.addVar(lb=0, ub=3, vtype=ZLV.INTEGER, name="x")
    y = model.addVar(name="y")
    model.addConstr(nlfunc.exp(x) <= y)
    model.setObjective(y - x)
    model.Params.OptimalityTarget = 1
    with pytest.raises(zp.ZelvonError) as err:
        model.optimize()
    assert err.value.errno == ZLV.ERROR_NOT_FOR_MIP
    assert "Local optimization cannot be used for discrete problems" in err.value.message

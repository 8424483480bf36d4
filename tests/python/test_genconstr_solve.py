"""Small models with one general constraint each, optimized at default settings: the objective
value is the hand-worked optimum, the solution satisfies the general constraint (checked here
from the values and through the library's violation measure)."""

import math

import pytest

import zelvonpy as zp
from zelvonpy import ZLV, abs_, and_, max_, norm

TRANSLATION_MISSING = "Translation of general constraints not available"


def model_max(m):
    """y = max(x1, x2), z in [0, 1], y + z >= 3.5; min x1 + x2 = 2.5."""
    x1, x2, y = m.addVar(ub=10), m.addVar(ub=10), m.addVar(ub=10)
    z = m.addVar(ub=1)
    m.addConstr(y == max_(x1, x2))
    m.addConstr(y + z >= 3.5)
    m.setObjective(x1 + x2, ZLV.MINIMIZE)
    return 2.5, lambda: y.X - max(x1.X, x2.X)


def model_min(m):
    """y = min(x1, x2, 3), x in [0, 5]; max 2y - x1 - x2 / 2 = 1.5 at x1 = x2 = y = 3."""
    x1, x2, y = m.addVar(ub=5), m.addVar(ub=5), m.addVar(ub=10)
    m.addGenConstrMin(y, [x1, x2], 3)
    m.setObjective(2 * y - x1 - 0.5 * x2, ZLV.MAXIMIZE)
    return 1.5, lambda: y.X - min(x1.X, x2.X, 3.0)


def model_abs(m):
    """y = |x|, x in [-3, 2]; max y = 3."""
    x, y = m.addVar(lb=-3, ub=2), m.addVar(ub=10)
    m.addConstr(y == abs_(x))
    m.setObjective(y + 0, ZLV.MAXIMIZE)
    return 3.0, lambda: y.X - abs(x.X)


def model_and(m):
    """y = and(z1, z2, z3); max 4y - z1 - z2 - z3 = 1."""
    y = m.addVar(vtype=ZLV.BINARY)
    z = [m.addVar(vtype=ZLV.BINARY) for _ in range(3)]
    m.addConstr(y == and_(z))
    m.setObjective(4 * y - z[0] - z[1] - z[2], ZLV.MAXIMIZE)
    return 1.0, lambda: y.X - min(v.X for v in z)


def model_or(m):
    """y = or(z1, z2), z1 + z2 >= 1; min 3y + z1 + z2 = 4."""
    y, z1, z2 = (m.addVar(vtype=ZLV.BINARY) for _ in range(3))
    m.addGenConstrOr(y, [z1, z2])
    m.addConstr(z1 + z2 >= 1)
    m.setObjective(3 * y + z1 + z2, ZLV.MINIMIZE)
    return 4.0, lambda: y.X - max(z1.X, z2.X)


def _norm_model(m, which, sense):
    x1, x2 = m.addVar(lb=-2, ub=2), m.addVar(lb=-2, ub=2)
    y = m.addVar(ub=10)
    m.addConstr(y == norm([x1, x2], which))
    m.addConstr(x1 + x2 == 1)
    m.setObjective(y + 0, sense)
    return x1, x2, y


def model_norm0(m):
    """y = number of nonzeros of (x1, x2), x in [-2, 2]^2, x1 + x2 = 1; min y = 1."""
    x1, x2, y = _norm_model(m, 0, ZLV.MINIMIZE)
    tol = m.Params.FeasibilityTol
    return 1.0, lambda: y.X - sum(1.0 for v in (x1, x2) if abs(v.X) > tol)


def model_norm1(m):
    """y = |x1| + |x2|, x in [-2, 2]^2, x1 + x2 = 1; max y = 3."""
    x1, x2, y = _norm_model(m, 1, ZLV.MAXIMIZE)
    return 3.0, lambda: y.X - abs(x1.X) - abs(x2.X)


def model_norm2(m):
    """y = sqrt(x1^2 + x2^2), x in [-2, 2]^2, x1 + x2 = 1; min y = sqrt(1/2) at (1/2, 1/2)."""
    x1, x2, y = _norm_model(m, 2, ZLV.MINIMIZE)
    return math.sqrt(0.5), lambda: y.X - math.hypot(x1.X, x2.X)


def model_norminf_max(m):
    """y = max(|x1|, |x2|), x in [-2, 2]^2, x1 + x2 = 1; max y = 2."""
    x1, x2, y = _norm_model(m, ZLV.INFINITY, ZLV.MAXIMIZE)
    return 2.0, lambda: y.X - max(abs(x1.X), abs(x2.X))


def model_norminf_min(m):
    """y = max(|x1|, |x2|), x in [-2, 2]^2, x1 + x2 = 1; min y = 0.5."""
    x1, x2, y = _norm_model(m, math.inf, ZLV.MINIMIZE)
    return 0.5, lambda: y.X - max(abs(x1.X), abs(x2.X))


def _implication(b, value, x, y):
    """How far x + y >= 4 is violated when b takes value; 0 when b does not."""
    if round(b.X) != value:
        return 0.0
    return max(0.0, 4.0 - x.X - y.X)


def model_indicator1(m):
    """b = 1 -> x + y >= 4, x, y in [0, 5]; min x + 2y - 5b = -1."""
    b = m.addVar(vtype=ZLV.BINARY)
    x, y = m.addVar(ub=5), m.addVar(ub=5)
    m.addConstr((b == 1) >> (x + y >= 4))
    m.setObjective(x + 2 * y - 5 * b, ZLV.MINIMIZE)
    return -1.0, lambda: _implication(b, 1, x, y)


def model_indicator0(m):
    """b = 0 -> x + y >= 4, x, y in [0, 5]; min x + 2y + 5b = 4 (b = 0 is cheaper)."""
    b = m.addVar(vtype=ZLV.BINARY)
    x, y = m.addVar(ub=5), m.addVar(ub=5)
    m.addGenConstrIndicator(b, 0, x + y, ZLV.GREATER_EQUAL, 4)
    m.setObjective(x + 2 * y + 5 * b, ZLV.MINIMIZE)
    return 4.0, lambda: _implication(b, 0, x, y)


def model_pwl(m):
    """y = pwl((0, 0), (1, 1), (2, 0)), x in [0, 2]; max y = 1."""
    x, y = m.addVar(ub=2), m.addVar(lb=-1, ub=3)
    m.addGenConstrPWL(x, y, [0, 1, 2], [0, 1, 0])
    m.setObjective(y + 0, ZLV.MAXIMIZE)
    return 1.0, lambda: y.X - (x.X if x.X <= 1 else 2 - x.X)


def model_exp(m):
    """y = exp(x), x in [0, 1], approximated (FuncNonlinear 0); max 2x - y = 2 ln 2 - 2."""
    x, y = m.addVar(ub=1), m.addVar(ub=10)
    with pytest.warns(DeprecationWarning):
        m.addGenConstrExp(x, y, options="FuncNonlinear=0")
    m.setObjective(2 * x - y, ZLV.MAXIMIZE)
    return 2 * math.log(2) - 2, lambda: y.X - math.exp(x.X)


# (id, builder, tolerance on the objective and on the violation; None: the parameters')
MODELS = [
    ("max", model_max, None), ("min", model_min, None), ("abs", model_abs, None),
    ("and", model_and, None), ("or", model_or, None), ("norm0", model_norm0, None),
    ("norm1", model_norm1, None), ("norm2", model_norm2, None),
    ("norminf-max", model_norminf_max, None),
    ("norminf-min", model_norminf_min, None), ("indicator1", model_indicator1, None),
    ("indicator0", model_indicator0, None), ("pwl", model_pwl, None),
    ("exp-approximated", model_exp, 3e-3),
]


@pytest.mark.parametrize("builder, tol", [c[1:] for c in MODELS], ids=[c[0] for c in MODELS])
def test_optimum_and_feasibility(model, builder, tol):
    optimum, residual = builder(model)
    try:
        model.optimize()
    except zp.ZelvonError as e:
        if e.errno == ZLV.ERROR_NOT_SUPPORTED and TRANSLATION_MISSING in str(e):
            pytest.skip("optimize answers 10024: %s" % TRANSLATION_MISSING)
        raise
    if tol is None:
        # The solution is feasible within the tolerances the solver works with; integral
        # values may be off by IntFeasTol, which a big-M row can carry onto its other terms.
        tol = 10 * max(model.Params.FeasibilityTol, model.Params.IntFeasTol)
    assert model.Status == ZLV.OPTIMAL
    assert model.ObjVal == pytest.approx(optimum, abs=tol)
    assert abs(residual()) <= tol
    assert model.MaxVio <= tol

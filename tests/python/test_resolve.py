"""Re-solving a model after changes gives the answer of a fresh model built with them."""

import pytest

import zelvonpy as zp
from zelvonpy import ZLV


def two_columns(env, common_row):
    """min -x - y over [0, 1]^2 with x <= 0.5, or x + y <= 0.5 with the common row."""
    m = zp.Model("two", env=env)
    x = m.addVar(ub=1, obj=-1, name="x")
    y = m.addVar(ub=1, obj=-1, name="y")
    c = m.addConstr(x + y <= 0.5 if common_row else x <= 0.5, name="c1")
    return m, x, y, c


@pytest.mark.parametrize("method", [0, 1])
def test_changes_after_a_solve_match_a_fresh_model(env, method):
    m, x, y, c = two_columns(env, common_row=False)
    m.Params.Method = method
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(-1.5)

    # A new nonzero in the solved matrix.
    m.chgCoeff(c, y, 1.0)
    m.optimize()
    fresh, _, _, _ = two_columns(env, common_row=True)
    fresh.optimize()
    assert m.Status == ZLV.OPTIMAL
    assert m.ObjVal == pytest.approx(fresh.ObjVal) == pytest.approx(-0.5)
    assert x.X + y.X <= 0.5 + 1e-9
    fresh.dispose()

    # Removing the row, then the column y, each followed by a solve.
    m.remove(c)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL and m.ObjVal == pytest.approx(-2.0)
    m.remove(y)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL and m.ObjVal == pytest.approx(-1.0)
    assert m.NumVars == 1 and x.X == pytest.approx(1.0)
    m.dispose()

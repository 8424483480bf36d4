"""Objectives, quadratic terms and constraints, SOS constraints and piecewise-linear
objectives."""

import math
import sys
import threading

import pytest

import zelvonpy as zp
from zelvonpy import ZLV


@pytest.fixture
def xy(model):
    x = model.addVar(name="x")
    y = model.addVar(name="y")
    model.update()
    return model, x, y


def test_quadratic_objective_terms(xy):
    m, x, y = xy
    m.setObjective(x * x + 2 * x * y + y - 3)
    m.update()
    assert m.NumQNZs == 2
    q = m.getQPTerms()
    assert q.getLinExpr().size() == 0 and q.getConstant() == 0
    assert sorted((q.getVar1(k).VarName, q.getVar2(k).VarName, q.getCoeff(k))
                  for k in range(q.size())) == [("x", "x", 1.0), ("x", "y", 2.0)]
    obj = m.getObjective()
    assert isinstance(obj, zp.QuadExpr)
    assert obj.getConstant() == -3.0 and obj.getLinExpr().size() == 1
    m.delQPTerms()
    m.update()
    assert m.NumQNZs == 0
    m.addQPTerms(x * y)
    m.update()
    assert m.NumQNZs == 1


@pytest.mark.parametrize("expr, error, message", [
    ("lin", TypeError, "Argument must be a QuadExpr, not <class 'zelvonpy._core.LinExpr'>"),
    ("const", ValueError, "Expression cannot contain a constant"),
    ("linterm", ValueError, "Expression cannot contain linear terms"),
])
def test_addqpterms_argument_checks(xy, expr, error, message):
    m, x, y = xy
    value = {"lin": x + y, "const": x * x + 2, "linterm": x * x + y}[expr]
    with pytest.raises(error) as info:
        m.addQPTerms(value)
    assert str(info.value) == message


def test_quadratic_constraint_merges_symmetric_terms(xy):
    m, x, y = xy
    qc = m.addConstr(x * y + y * x + x <= 1, "qc")
    assert isinstance(qc, zp.QConstr) and qc.index == -1
    m.update()
    assert m.NumQConstrs == 1 and qc.index == 0
    row = m.getQCRow(qc)
    assert row.size() == 1 and row.getCoeff(0) == 2.0
    assert row.getLinExpr().size() == 1
    Q, c = m.getQCMatrices(qc)
    assert Q.shape == (2, 2) and Q.toarray().sum() == 2.0
    assert c.shape == (2, 1) and c.toarray()[0, 0] == 1.0
    assert qc.QCRHS == 1.0 and qc.QCName == "qc"
    q2 = m.addQConstr(x * x, "<", 4, "q2")
    q3 = m.addQConstr(x * x <= 4, "q3")
    m.update()
    assert q2.QCName == "q2" and q3.QCName == "q3"
    with pytest.raises(zp.ZelvonError) as info:
        m.addQConstr(None)
    assert info.value.message == "Invalid None value for lhs when calling Model.addQConstr"
    with pytest.raises(zp.ZelvonError) as info:
        m.addConstr(x * y + math.nan * x * x <= 1)
    assert info.value.message == "Quadratic coefficients include NaN values"


def test_sos_constraints(xy):
    m, x, y = xy
    z = m.addVar(name="z")
    m.update()
    s = m.addSOS(ZLV.SOS_TYPE1, [x, y, z])
    assert s.index == -1
    m.update()
    sostype, members, weights = m.getSOS(s)
    assert sostype == 1 and members == [x, y, z] and weights == [1.0, 2.0, 3.0]
    with pytest.raises(zp.ZelvonError) as info:
        m.addSOS(ZLV.SOS_TYPE2, [x, y], [1.0])
    assert info.value.message == "Length of weight list differs from length of variable list"
    with pytest.raises(zp.ZelvonError) as info:
        m.addSOS(ZLV.SOS_TYPE1, [x, x])
    assert info.value.errno == 10018
    with pytest.raises(TypeError):
        m.getSOS(m.addConstr(x <= 1))
    t = m.addSOS(ZLV.SOS_TYPE2, [y, z], [5, 6])
    assert m.getSOSs() == [s]
    m.update()
    assert m.getSOSs() == [s, t]
    m.remove(s)
    m.update()
    assert m.NumSOS == 1 and s.index == -2 and t.index == 0


def test_objective_forms(xy):
    m, x, y = xy
    m.setObjective(5)
    m.update()
    assert m.getAttr("Obj", [x, y]) == [0.0, 0.0] and m.ObjCon == 5.0
    m.setObjective(x + x + 2 * y)
    m.update()
    assert m.getAttr("Obj", [x, y]) == [2.0, 2.0]
    m.setObjective(x, -1)
    m.setObjective(y)
    m.update()
    assert m.ModelSense == -1
    obj = m.getObjective()
    assert isinstance(obj, zp.LinExpr) and obj.size() == 1 and obj.getVar(0) is y
    with pytest.raises(zp.ZelvonError) as info:
        m.setObjective("x")
    assert info.value.message == "Unable to convert argument to an expression"
    with pytest.raises(zp.ZelvonError) as info:
        m.setObjective(x, 2)
    assert info.value.errno == 10003


def test_multiple_objectives(xy):
    m, x, y = xy
    with pytest.raises(zp.ZelvonError) as info:
        m.setObjectiveN(x * x, 1)
    assert info.value.message == "Objective must be linear for multi-objective model"
    m.setObjectiveN(x + 2 * y, 1, priority=3, weight=2.0, name="second")
    m.update()
    assert m.NumObj == 2
    assert m.getObjective(1).size() == 2
    assert m.Params.ObjNumber == 0
    # A failed read of an objective past the count leaves ObjNumber as it was.
    m.setParam("ObjNumber", 1)
    with pytest.raises(AttributeError):
        m.getObjective(5)
    assert m.Params.ObjNumber == 1


def test_hierarchical_objectives_optimize(xy):
    m, x, y = xy
    m.addConstr(x + y >= 4)
    m.setObjectiveN(x, 0, priority=2)
    m.setObjectiveN(y, 1, priority=1)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL and m.NumObjPasses == 2
    assert abs(x.X) < 1e-9 and abs(y.X - 4) < 1e-9
    m.setParam("ObjNumber", 1)
    assert abs(m.ObjNVal - 4) < 1e-9


def test_scenarios_optimize(xy):
    m, x, y = xy
    c = m.addConstr(x + y >= 4)
    m.setObjective(2 * x + y)
    m.NumScenarios = 2
    m.setParam("ScenarioNumber", 0)
    c.ScenNRHS = 6
    m.setParam("ScenarioNumber", 1)
    y.ScenNUB = 2
    m.optimize()
    assert m.Status == ZLV.OPTIMAL
    for k in (0, 1):
        m.setParam("ScenarioNumber", k)
        assert abs(m.ScenNObjVal - 6) < 1e-9


def test_fixed_model_of_a_mip(xy):
    m, x, y = xy
    x.VType = "B"
    y.VType = "B"
    m.addConstr(2 * x + 3 * y <= 4)
    m.setObjective(5 * x + 4 * y, -1)
    m.optimize()
    f = m.fixed()
    assert f.IsMIP == 0
    f.optimize()
    assert abs(f.ObjVal - 5) < 1e-9
    f.dispose()


def test_linearized_model_of_a_binary_product(xy):
    m, x, y = xy
    x.VType = "B"
    y.UB = 5
    # max 3xy - y - 2x: x = 1, y = 5 gives 8.
    m.setObjective(3 * x * y - y - 2 * x, -1)
    m.update()
    lin = m.linearize()
    assert lin.NumQNZs == 0
    assert lin.NumVars == 3 and lin.NumConstrs == 1
    lin.setParam("OutputFlag", 0)
    lin.optimize()
    assert lin.Status == ZLV.OPTIMAL
    assert abs(lin.ObjVal - 8) < 1e-6
    lin.dispose()


def test_piecewise_linear_objective(xy):
    m, x, y = xy
    assert m.getPWLObj(x) == []
    m.setPWLObj(x, [], [])
    with pytest.raises(zp.ZelvonError) as info:
        m.setPWLObj(x, [0, 1], [0])
    assert info.value.message == "Arguments x and y must have the same length"
    m.setPWLObj(x, [0, 1, 2], [0, 1, 4])
    m.update()
    assert m.getPWLObj(x) == [(0, 0), (1, 1), (2, 4)]
    assert m.NumPWLObjVars == 1


def test_derived_models_of_a_continuous_model(xy):
    m, x, y = xy
    # A continuous model has no fixed model: no model comes back, which is an error.
    with pytest.raises(zp.ZelvonError) as info:
        m.fixed()
    assert info.value.errno == -1
    assert info.value.message == "Failed to create fixed model"
    dual = m.dualize()
    assert dual.NumConstrs == 2
    dual.dispose()
    presolved = m.presolve()
    assert presolved.NumConstrs == 0
    presolved.dispose()
    # The relaxed and feasibility models are built.
    for derived in (m.relax(), m.feasibility()):
        assert derived.NumVars == 2
        derived.dispose()
    # A feasible model has no IIS.
    with pytest.raises(zp.ZelvonError) as info:
        m.computeIIS()
    assert info.value.errno == 10015
    with pytest.raises(zp.ZelvonError) as info:
        m.getTuneResult(0)
    assert info.value.errno == ZLV.ERROR_DATA_NOT_AVAILABLE
    # The IIS run registers a callback and leaves none behind.
    with pytest.raises(zp.ZelvonError):
        m.computeIIS(lambda model, where: None)
    m.optimize()
    assert m.Status == ZLV.OPTIMAL


def test_presolve_of_an_infeasible_model_raises(xy):
    # Presolve proves x + y >= 3 with x, y <= 1 infeasible and hands back no model.
    m, x, y = xy
    x.UB = 1
    y.UB = 1
    m.addConstr(x + y >= 3)
    with pytest.raises(zp.ZelvonError) as info:
        m.presolve()
    assert info.value.errno == -1
    assert info.value.message == "Unable to create presolved model"
    m.optimize()
    assert m.Status in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD)


def test_basis_head_and_singular_vectors(env):
    from conftest import product_mix
    m, x, y = product_mix(env)
    m.update()
    with pytest.raises(zp.ZelvonError) as info:
        m.basisHead()
    assert info.value.errno == ZLV.ERROR_DATA_NOT_AVAILABLE
    m.optimize()
    head = m.basisHead()
    assert len(head) == 3 and all(0 <= h < 5 for h in head)
    left, right = m.singularVectors()
    assert sum(v * v for v in left) == pytest.approx(1.0)
    assert sum(v * v for v in right) == pytest.approx(1.0)
    m.dispose()


@pytest.mark.parametrize("args, error, message", [
    ((-1, False, None, None, None, None, None), zp.ZelvonError, "Invalid argument of relaxobjtype"),
    ((3, False, None, None, None, None, None), zp.ZelvonError, "Invalid argument of relaxobjtype"),
    ((0, False, None, [1.0], None, None, None), zp.ZelvonError,
     "differs from length of variable list"),
    ((0, False, "xy", None, [1.0], None, None), zp.ZelvonError,
     "differs from length of variable list"),
    ((0, False, None, None, None, None, [1.0]), zp.ZelvonError,
     "differs from length of constraint list"),
    ((0, False, "x", ["a"], None, None, None), ValueError, "could not convert"),
])
def test_feasrelax_argument_errors(xy, args, error, message):
    m, x, y = xy
    names = {"x": [x], "xy": [x, y]}
    args = tuple(names.get(a, a) if isinstance(a, str) else a for a in args)
    with pytest.raises(error, match=message):
        m.feasRelax(*args)


def test_feasrelax_refuses_elements_it_cannot_place(env, xy):
    m, x, y = xy
    other = zp.Model("other", env=env)
    z = other.addVar()
    other.update()
    gone = m.addVar()
    m.update()
    m.remove(gone)
    m.update()
    for bad in (z, gone):
        with pytest.raises(zp.ZelvonError) as info:
            m.feasRelax(0, False, [bad], [1.0], None, None, None)
        assert info.value.errno == ZLV.ERROR_NOT_IN_MODEL
    with pytest.raises(TypeError):
        m.feasRelax(0, False, None, None, None, [x], [1.0])
    other.dispose()


def test_feasrelax_with_nothing_to_relax(xy):
    m, x, y = xy
    assert m.feasRelax(0, False, None, None, None, None, None) == 0
    assert m.feasRelax(0, False, [], [], [], [], []) == 0
    assert m.feasRelaxS(0, False, False, False) == 0
    assert m.feasRelaxS(0, False, False, True) == 0
    # Quadratic penalties with minrelax: x has no finite upper bound to relax, so the least
    # relaxation of the feasible model costs nothing.
    assert m.feasRelax(1, True, [x], None, [2.0], None, None) == 0


def test_feasrelax_minimal_relaxation(xy):
    m, x, y = xy
    x.UB = 10
    c1 = m.addConstr(x >= 6)
    c2 = m.addConstr(x <= 4)
    m.setObjective(x)
    assert abs(m.feasRelax(0, True, None, None, None, [c1, c2], [1.0, 1.0]) - 2) < 1e-9
    m.optimize()
    assert m.Status == ZLV.OPTIMAL and abs(x.X - 4) < 1e-9


@pytest.mark.parametrize("worker", [False, True])
def test_feasrelax_run_is_bracketed_for_the_log(xy, worker):
    """While the library relaxes and solves the model, its log data names the model and, on a
    worker thread, the library's signal handler is switched off; both are undone after."""
    m, x, y = xy
    x.UB = 10
    c1 = m.addConstr(x >= 6)
    c2 = m.addConstr(x <= 4)
    m.Params.OutputFlag = 1
    m.Params.LogToConsole = 1
    seen = []

    class Recorder:
        def write(self, text):
            seen.append((m._env._logcbdata.cmodel == m._cmodel,
                         m.Params.ZELV_PAR_NOSIGNALS))

        def flush(self):
            pass

    result = []

    def run():
        result.append(m.feasRelax(0, True, None, None, None, [c1, c2], [1.0, 1.0]))

    console = sys.stdout
    sys.stdout = Recorder()
    try:
        if worker:
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
        else:
            run()
    finally:
        sys.stdout = console
    assert result == [pytest.approx(2.0)]
    assert seen and set(seen) == {(True, 1 if worker else 0)}
    assert m._env._logcbdata.cmodel is None
    assert m.Params.ZELV_PAR_NOSIGNALS == 0


@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("sense", [ZLV.MINIMIZE, ZLV.MAXIMIZE])
def test_convex_piecewise_linear_objective_is_solved(model, presolve, sense):
    """min f(x) + g(y), x + y = 4, f through (0,0),(2,2),(4,6), g through (0,0),(1,1.5),(4,9):
    optimum 5.5 at (3, 1); the maximisation of -f - g has the optimum -5.5 there."""
    s = 1 if sense == ZLV.MINIMIZE else -1
    x = model.addVar(ub=4, name="x")
    y = model.addVar(ub=4, name="y")
    model.addConstr(x + y == 4)
    model.setPWLObj(x, [0, 2, 4], [0, 2 * s, 6 * s])
    model.setPWLObj(y, [0, 1, 4], [0, 1.5 * s, 9 * s])
    model.ModelSense = sense
    model.Params.Presolve = presolve
    model.optimize()
    assert model.Status == ZLV.OPTIMAL
    assert model.IsMIP == 0
    assert model.ObjVal == pytest.approx(5.5 * s, abs=1e-6)
    assert x.X == pytest.approx(3, abs=1e-6)
    assert y.X == pytest.approx(1, abs=1e-6)

"""The callback bridge, termination and asynchronous optimization."""

import collections
import random
import threading

import pytest

import zelvonpy as zp
from zelvonpy import ZLV

from conftest import product_mix, shared_model


@pytest.fixture
def netlib(env):
    m = zp.read(str(shared_model("netlib", "adlittle")), env=env)
    yield m
    m.dispose()


def test_callback_sees_simplex_progress(netlib):
    seen = collections.Counter()
    objvals = []

    def cb(model, where):
        seen[where] += 1
        if where == ZLV.Callback.SIMPLEX:
            objvals.append(model.cbGet(ZLV.Callback.SPX_OBJVAL))
            assert isinstance(model.cbGet(ZLV.Callback.SPX_PRIMINF), float)

    netlib.optimize(cb)
    assert netlib.Status == ZLV.OPTIMAL
    assert seen[ZLV.Callback.SIMPLEX] > 3
    assert len(set(objvals)) > 1
    # After the solve the callback is no longer registered.
    netlib.reset()
    netlib.optimize()
    assert netlib._callback is None


def random_lp(env, n=40, seed=3):
    """max c x over n rows of random nonnegative coefficients, 0 <= x <= 10: a few dozen
    simplex iterations."""
    rng = random.Random(seed)
    m = zp.Model("random", env=env)
    x = [m.addVar(ub=10) for j in range(n)]
    for i in range(n):
        m.addConstr(zp.quicksum(rng.uniform(0.1, 1) * v for v in x if rng.random() < 0.5) <=
                    rng.uniform(1, 10))
    m.setObjective(zp.quicksum(rng.uniform(0, 1) * v for v in x), ZLV.MAXIMIZE)
    return m


@pytest.mark.parametrize("outputflag", [0, 1])
@pytest.mark.parametrize("method", [0, 1])
def test_callback_reads_the_simplex_iteration_count(env, outputflag, method):
    m = random_lp(env)
    m.Params.OutputFlag = outputflag
    m.Params.Method = method
    m.Params.Presolve = 0
    counts = []

    def cb(model, where):
        if where == ZLV.Callback.SIMPLEX:
            counts.append(model.cbGet(ZLV.Callback.SPX_ITRCNT))

    m.optimize(cb)
    assert m.Status == ZLV.OPTIMAL
    assert m.IterCount > 5
    # The count advances with the iterations, logged or not, and ends at the solve's count.
    assert counts == sorted(counts)
    assert counts[-1] == m.IterCount
    m.dispose()


def test_callback_only_at_requested_wheres(netlib):
    seen = collections.Counter()
    netlib.optimize(lambda model, where: seen.update([where]), wheres=[ZLV.Callback.SIMPLEX])
    assert set(seen) == {ZLV.Callback.SIMPLEX}


def test_terminate_from_callback(netlib):
    calls = []

    def cb(model, where):
        if where == ZLV.Callback.SIMPLEX:
            calls.append(where)
            if len(calls) == 3:
                model.terminate()

    netlib.optimize(cb)
    assert netlib.Status == ZLV.INTERRUPTED


def test_exception_in_callback_reaches_the_caller(netlib):
    def cb(model, where):
        raise ValueError("boom")

    with pytest.raises(zp.ZelvonError) as info:
        netlib.optimize(cb)
    assert info.value.errno == ZLV.ERROR_CALLBACK
    assert isinstance(info.value.__cause__, ValueError)
    assert str(info.value.__cause__) == "boom"
    # The model is usable again afterwards.
    netlib.reset()
    netlib.optimize()
    assert netlib.Status == ZLV.OPTIMAL


@pytest.mark.parametrize("callback, wheres, error, code", [
    (5, None, zp.ZelvonError, -1),
    (lambda m, w: None, [], zp.ZelvonError, 10003),
    (lambda m, w: None, [12], zp.ZelvonError, 10003),
    (lambda m, w: None, [32], OverflowError, None),
    (lambda m, w: None, [-1], ValueError, None),
])
def test_callback_argument_errors(model, callback, wheres, error, code):
    with pytest.raises(error) as info:
        model.optimize(callback, wheres)
    if code is not None:
        assert info.value.errno == code
    if code == -1:
        assert info.value.message == "Callback argument must be a callable"


def test_callback_methods_outside_a_callback(netlib):
    state = {}

    def cb(model, where):
        state["model"] = model

    netlib.optimize(cb, wheres=[ZLV.Callback.SIMPLEX])
    # The invocation's data is gone once the callback returned.
    with pytest.raises(zp.ZelvonError) as info:
        netlib.cbGet(ZLV.Callback.SPX_OBJVAL)
    assert info.value.errno == ZLV.ERROR_CALLBACK
    with pytest.raises(zp.ZelvonError) as info:
        netlib.cbGetSolution(netlib.getVars())
    assert info.value.message == "where != ZLV.Callback.MIPSOL"


def test_callback_query_errors(netlib):
    errors = []

    def cb(model, where):
        if where != ZLV.Callback.SIMPLEX or errors:
            return
        for call in (lambda: model.cbGet(ZLV.Callback.MIPSOL_SOL),
                     lambda: model.cbGet(12345),
                     lambda: model.cbGetNodeRel(model.getVars()),
                     lambda: model.cbCut(model.getVars()[0] <= 1),
                     lambda: model.cbSetSolution(model.getVars()[0], 1.0)):
            try:
                call()
            except zp.ZelvonError as e:
                errors.append((e.errno, e.message))

    netlib.optimize(cb)
    assert errors[0] == (0, "Array data requested from cbGet()")
    assert errors[1][0] == ZLV.ERROR_CALLBACK
    assert errors[2] == (ZLV.ERROR_CALLBACK, "where != ZLV.Callback.MIPNODE")
    assert errors[3] == (ZLV.ERROR_CALLBACK, "where != ZLV.Callback.MIPNODE")
    assert errors[4][1].startswith("where != ZLV.Callback.MIP")


def test_mip_solution_callback(env):
    m = zp.Model(env=env)
    b = m.addVars(4, vtype=ZLV.BINARY, obj=[-1, -2, -3, -4])
    m.addConstr(b.sum() <= 2)
    solutions = []

    def cb(model, where):
        if where == ZLV.Callback.MIPSOL:
            solutions.append(model.cbGetSolution(b))

    m.optimize(cb)
    assert m.Status == ZLV.OPTIMAL and m.ObjVal == pytest.approx(-7.0)
    for sol in solutions:
        assert isinstance(sol, zp.tupledict) and sum(sol.values()) <= 2 + 1e-9
    m.dispose()


def test_optimize_async_and_sync(netlib):
    netlib.optimizeAsync()
    assert netlib.Status in (ZLV.INPROGRESS, ZLV.OPTIMAL)
    with pytest.raises(zp.ZelvonError) as info:
        netlib.update()
    assert info.value.errno == ZLV.Error.OPTIMIZATION_IN_PROGRESS
    assert info.value.message == "Invalid operation: optimization is in progress"
    with pytest.raises(zp.ZelvonError):
        netlib.optimize()
    with pytest.raises(zp.ZelvonError):
        netlib.optimizeAsync()
    netlib.sync()
    netlib.sync()
    assert netlib.Status == ZLV.OPTIMAL


def test_async_with_callback_and_failure(netlib):
    seen = []
    netlib.optimizeAsync(lambda model, where: seen.append(where))
    netlib.sync()
    assert seen and netlib.Status == ZLV.OPTIMAL

    def bad(model, where):
        raise RuntimeError("stop")

    netlib.reset()
    netlib.optimizeAsync(bad)
    with pytest.raises(zp.ZelvonError) as info:
        netlib.sync()
    assert isinstance(info.value.__cause__, RuntimeError)
    netlib.reset()
    netlib.optimize()
    assert netlib.Status == ZLV.OPTIMAL


def test_dispose_while_async_runs(env):
    for _ in range(5):
        m = zp.read(str(shared_model("netlib", "adlittle")), env=env)
        m.optimizeAsync(lambda model, where: None)
        m.dispose()
        assert not m._internal_state._async_in_progress
        assert not env._async_in_progress


def test_dropped_model_while_async_runs_is_stopped_at_sync(env):
    m = zp.read(str(shared_model("netlib", "adlittle")), env=env)
    m.optimizeAsync(lambda model, where: None)
    state = m._internal_state
    del m
    assert state._async_in_progress
    state._async_model.sync()
    assert not state._async_in_progress


def test_dispose_refused_inside_a_callback(netlib):
    errors = []

    def cb(model, where):
        if where == ZLV.Callback.SIMPLEX and not errors:
            try:
                model.dispose()
            except zp.ZelvonError as e:
                errors.append(e.errno)

    netlib.optimize(cb)
    assert errors == [ZLV.Error.OPTIMIZATION_IN_PROGRESS]
    assert netlib.Status == ZLV.OPTIMAL


def test_terminate_from_another_thread(env):
    m = zp.read(str(shared_model("netlib", "adlittle")), env=env)
    started = threading.Event()

    def cb(model, where):
        started.set()

    def stopper():
        started.wait(10)
        m.terminate()

    t = threading.Thread(target=stopper)
    t.start()
    m.optimize(cb, wheres=[ZLV.Callback.SIMPLEX])
    t.join()
    assert m.Status in (ZLV.INTERRUPTED, ZLV.OPTIMAL)
    m.dispose()


def test_optimize_from_a_worker_thread(env):
    results = []

    def work():
        m, x, y = product_mix(env)
        m.optimize()
        results.append(m.ObjVal)
        m.dispose()

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == pytest.approx([36.0] * 4)


def test_concurrent_environments(model):
    e0 = model.getConcurrentEnv(0)
    e0b = model.getConcurrentEnv(0)
    assert isinstance(e0, zp.Env) and e0 is not e0b
    assert model.getConcurrentEnv(63) is not None
    assert model.getConcurrentEnv(64) is None
    with pytest.raises(zp.ZelvonError) as info:
        model.getMultiobjEnv(-1)
    assert info.value.message == "Environment number must be non-negative"
    e0.setParam("Method", 0)
    model.discardConcurrentEnvs()
    assert model._concurrent_envs == [] and e0._cenv is None
    assert model.getMultiobjEnv(64) is not None
    model.discardMultiobjEnvs()

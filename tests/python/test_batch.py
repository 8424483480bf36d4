"""Batches from Python through the loopback cluster manager: optimizeBatch, the Batch object's
attributes, update, abort, retry, discard and the JSON solution."""

import json
import os
import pathlib
import signal
import subprocess
import time

import pytest

import zelvonpy as zp
from zelvonpy import ZLV

PASSWORD = "py-batch-pw"


def server_program():
    """The loopback server of the build whose package is imported, or None."""
    build = pathlib.Path(zp.__file__).resolve().parents[2]
    program = build / "tools" / "zelvon_server"
    return program if program.is_file() else None


@pytest.fixture
def manager(tmp_path):
    program = server_program()
    if program is None:
        pytest.skip("loopback server not built")
    portfile = tmp_path / "port"
    proc = subprocess.Popen([str(program), "--portfile", str(portfile), "--seconds", "60",
                             "--password", PASSWORD], stderr=subprocess.DEVNULL)
    for _ in range(500):
        if portfile.exists() and portfile.read_text().endswith("\n"):
            break
        time.sleep(0.01)
    else:
        proc.kill()
        pytest.fail("the loopback server did not start")
    yield "http://127.0.0.1:" + portfile.read_text().strip()
    proc.send_signal(signal.SIGTERM)
    proc.wait()


@pytest.fixture
def batchenv(manager):
    e = zp.Env(params={"OutputFlag": 0, "CSManager": manager, "ServerPassword": PASSWORD,
                       "CSBatchMode": 1})
    yield e
    e.dispose()


def tagged_mix(env):
    """max 3x + 5y; x <= 4, 2y <= 12, 3x + 2y <= 18: optimum 36 at x = 2, y = 6."""
    m = zp.Model("py mix", env=env)
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.setObjective(3 * x + 5 * y, ZLV.MAXIMIZE)
    m.addConstr(x <= 4)
    m.addConstr(2 * y <= 12)
    m.addConstr(3 * x + 2 * y <= 18)
    x.VTag = "vx"
    y.VTag = "vy"
    return m


def test_batch_round_trip(batchenv):
    m = tagged_mix(batchenv)
    batchid = m.optimizeBatch()
    with zp.Batch(batchid, batchenv) as batch:
        assert batch.BatchID == batchid
        assert batch.batchstatus == ZLV.BATCH_SUBMITTED
        batch.abort()
        batch.update()
        assert batch.BatchStatus == ZLV.BATCH_ABORTED
        batch.retry()
        for _ in range(10):
            batch.update()
            if batch.BatchStatus != ZLV.BATCH_SUBMITTED:
                break
        assert batch.BatchStatus == ZLV.BATCH_COMPLETED
        solution = json.loads(batch.getJSONSolution())
        assert solution["SolutionInfo"]["ObjVal"] == pytest.approx(36.0)
        values = {v["VTag"][0]: v["X"] for v in solution["Vars"]}
        assert values == pytest.approx({"vx": 2.0, "vy": 6.0})
        batch.discard()
        with pytest.raises(zp.ZelvonError):
            batch.getJSONSolution()
    m.dispose()


def test_unknown_batch_and_untagged_model(batchenv):
    with pytest.raises(zp.ZelvonError) as info:
        zp.Batch("nosuch", batchenv)
    assert "not found in server" in str(info.value)
    m = zp.Model("untagged", env=batchenv)
    m.addVar(obj=1.0)
    with pytest.raises(zp.ZelvonError) as info:
        m.optimizeBatch()
    assert info.value.errno == ZLV.ERROR_INVALID_ARGUMENT
    m.dispose()

"""The package as a user installs it: a fresh interpreter imports it from the build tree with no
library path set, the extension modules find the library beside them, and repeated
create/solve/dispose cycles leave no Python objects behind."""

import gc
import os
import pathlib
import subprocess
import sys

import pytest

import zelvonpy as zp
from zelvonpy import ZLV

from conftest import product_mix

PACKAGE = pathlib.Path(zp.__file__).resolve().parent


def test_fresh_interpreter_imports_without_library_path():
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    env["PYTHONPATH"] = str(PACKAGE.parent)
    script = ("import zelvonpy as zp\n"
              "m = zp.Model('fresh', env=zp.Env(params={'OutputFlag': 0}))\n"
              "x = m.addVar(ub=3.0)\n"
              "m.setObjective(2 * x, zp.ZLV.MAXIMIZE)\n"
              "m.optimize()\n"
              "print(m.Status, m.ObjVal)\n")
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                         text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["2", "6.0"]


def test_argument_checks_hold_under_optimize_flag():
    # Under python3 -O assert statements vanish: the checks must be real exceptions.
    env = dict(os.environ, PYTHONPATH=str(PACKAGE.parent))
    script = ("import zelvonpy as zp\n"
              "m = zp.Model(env=zp.Env(params={'OutputFlag': 0}))\n"
              "for call in (lambda: m.addVars(2, lb=[1, 2, 3]),\n"
              "             lambda: m.addVars(2, name=['a'])):\n"
              "    try:\n"
              "        call()\n"
              "    except ValueError as e:\n"
              "        print('refused')\n"
              "m.update()\n"
              "print(m.NumVars)\n")
    out = subprocess.run([sys.executable, "-O", "-c", script], env=env, capture_output=True,
                         text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["refused", "refused", "0"]


def test_library_sits_beside_the_modules():
    assert (PACKAGE / ".libs" / "libzelvon140.so").is_file()
    modules = sorted(PACKAGE.glob("_model*.so"))
    assert modules
    try:
        dyn = subprocess.run(["readelf", "-d", str(modules[0])], capture_output=True,
                             text=True, timeout=30)
    except FileNotFoundError:
        pytest.skip("readelf not available")
    runpath = [line for line in dyn.stdout.splitlines() if "RUNPATH" in line]
    assert runpath and "$ORIGIN/.libs" in runpath[0]


@pytest.mark.parametrize("dispose", [True, False])
def test_create_solve_dispose_cycles_leave_nothing_behind(env, dispose):
    def cycle():
        m, x, y = product_mix(env)
        m.optimize()
        assert m.ObjVal == 36.0
        if dispose:
            m.dispose()

    for _ in range(100):
        cycle()
    gc.collect()
    objects = len(gc.get_objects())
    blocks = sys.getallocatedblocks()
    for _ in range(1000):
        cycle()
    gc.collect()
    assert len(gc.get_objects()) <= objects
    # A leak of one block per cycle would show as 1000; allow for interpreter caches.
    assert sys.getallocatedblocks() - blocks < 200


def test_status_codes_are_named():
    assert (ZLV.OPTIMAL, ZLV.INFEASIBLE, ZLV.UNBOUNDED, ZLV.INTERRUPTED) == (2, 3, 5, 11)

"""Shared fixtures of the zelvonpy tests: quiet models and the public model sets."""

import csv
import os
import pathlib

import pytest

import zelvonpy as zp

REPO = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = REPO / "examples"


def models_dir():
    """The shared model sets (../shared/bench/models beside the checkout), or None."""
    path = os.environ.get("ZELVON_SHARED_MODELS_DIR")
    candidate = pathlib.Path(path) if path else REPO.parent / "shared" / "bench" / "models"
    return candidate if candidate.is_dir() else None


def known_optimum(name):
    base = models_dir()
    with open(base / "known_optima.csv") as f:
        for row in csv.DictReader(f):
            if row["name"] == name:
                return float(row["objective"])
    raise KeyError(name)


def shared_model(set_name, name):
    """The path of a shared model file; skips the test when the sets are absent."""
    base = models_dir()
    if base is None:
        pytest.skip("shared model sets not available")
    for suffix in (".mps.gz", ".mps", ".lp"):
        path = base / set_name / (name + suffix)
        if path.exists():
            return path
    pytest.skip("model %s/%s not available" % (set_name, name))


@pytest.fixture
def env():
    """An environment that logs nothing, so that models built in it are quiet."""
    e = zp.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


@pytest.fixture
def model(env):
    m = zp.Model("test", env=env)
    yield m
    m.dispose()


def product_mix(env, name="mix"):
    """max 3x + 5y; x <= 4, 2y <= 12, 3x + 2y <= 18: optimum 36 at x = 2, y = 6."""
    m = zp.Model(name, env=env)
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.setObjective(3 * x + 5 * y, zp.ZLV.MAXIMIZE)
    m.addConstr(x <= 4, "c1")
    m.addConstr(2 * y <= 12, "c2")
    m.addConstr(3 * x + 2 * y <= 18, "c3")
    return m, x, y

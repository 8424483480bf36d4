"""Tuning from Python: Model.tune, getTuneResult and writeTuneResult."""

import os

import pytest

import zelvonpy as zp
from zelvonpy import ZLV

from conftest import product_mix


@pytest.fixture
def mix(env):
    m, x, y = product_mix(env)
    m.Params.Threads = 1
    m.Params.TuneOutput = 0
    m.setParam("ZELV_PAR_TUNENUMPARAMSETS", 1)
    yield m
    m.dispose()


def test_results_are_refused_before_tuning(mix, tmp_path):
    with pytest.raises(zp.ZelvonError) as info:
        mix.getTuneResult(0)
    assert info.value.errno == ZLV.ERROR_DATA_NOT_AVAILABLE
    with pytest.raises(zp.ZelvonError) as info:
        mix.writeTuneResult(0, tmp_path / "no" / "such" / "dir.log")
    assert info.value.errno == ZLV.ERROR_FILE_WRITE
    # A failing write leaves an existing file as it was.
    kept = tmp_path / "kept.log"
    kept.write_text("earlier log\n")
    with pytest.raises(zp.ZelvonError) as info:
        mix.writeTuneResult(0, os.fsencode(str(kept)))
    assert info.value.errno == ZLV.ERROR_DATA_NOT_AVAILABLE
    assert kept.read_text() == "earlier log\n"


def test_a_callback_that_cannot_be_called_is_refused_after_the_update(mix):
    mix.addVar(name="z")
    with pytest.raises(zp.ZelvonError) as info:
        mix.tune("not a function")
    assert info.value.errno == -1
    assert info.value.message == "Callback argument must be a callable"
    assert mix.NumVars == 3


def test_tuning_one_set_gives_the_baseline(mix, tmp_path):
    mix.Params.TimeLimit = 100
    mix.tune()
    assert mix.TuneResultCount == 1
    mix.getTuneResult(0)
    # Loading a result puts the limits back to their defaults.
    assert mix.Params.TimeLimit == 1e100
    assert mix.Params.Threads == 1
    path = tmp_path / "result0.log"
    mix.writeTuneResult(0, str(path))
    assert path.read_text() != ""
    with pytest.raises(zp.ZelvonError) as info:
        mix.getTuneResult(1)
    assert info.value.errno == ZLV.ERROR_INDEX_OUT_OF_RANGE


def test_a_false_callback_is_ignored_and_a_callable_is_removed_afterwards(mix):
    calls = []
    mix.tune(0)
    mix.tune(None)
    mix.tune(lambda model, where: calls.append(where))
    # No registration is left behind: a plain optimize runs without the tuning callable.
    before = len(calls)
    mix.optimize()
    assert mix.Status == ZLV.OPTIMAL
    assert mix.ObjVal == pytest.approx(36.0)
    assert len(calls) == before


def test_help_texts():
    assert "Tune parameter settings" in zp.Model.tune.__doc__
    assert "Retrieve tuned parameter settings." in zp.Model.getTuneResult.__doc__
    assert zp.Model.writeTuneResult.__doc__ is None

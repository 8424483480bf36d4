#!/usr/bin/python3
"""Seeded differential checks of the solvers through zelvonpy.

Every case builds a small random model from its seed, solves it and checks what a user would
rely on: the optimality certificate (primal and dual residuals, complementarity of X, Pi, RC,
QCPi), the objective against an independent answer (enumeration for small integer models, a
second method for LP and QP), pool contents against enumeration, IIS members against a Farkas
certificate and one-by-one removal. A failing case prints a line that reproduces it:

    PYTHONPATH=build/python /usr/bin/python3 bench/fuzz/solvecheck.py KIND FIRST [COUNT]
    PYTHONPATH=build/python /usr/bin/python3 bench/fuzz/solvecheck.py all 0 200

KIND is a name of the table CASES at the end (lp, lpbig, lpany, lpwild, qpwildlp, qpscaled, qp,
qplowrank, qpbig, qpbiglowrank, qpwild, qpbarlimit, barlimitmix, qcp, mip, mipbig, mipmixed,
miqp, miqpbig, miqpset, miqpmixed, pool, poolbig, poolties, iis, iisbig, iismip, iishuge, mipset, mipsetmix,
mipsettree, genc, sos, sosset, roundtrip, startfiles, settings, qcproute, derived, feasrelax, scenarios) or
all. Each kind runs in a child process with a per-case time
limit, so a hang is reported as a failure of that seed and the run goes on with the next one.
mipset solves each integer model under one setting that is not the default (MIP_SETTINGS),
mipsetmix under several of them at once, and mipsettree larger, mostly binary ones without cuts
and heuristics, so that the tree acts. miqpbig solves larger, mostly binary integer models
with a quadratic objective, miqpset those of miqp and miqpbig under a few of MIQP_SETTINGS at
once (branching rules, strong branching limits, root reductions), miqpmixed convex ones with
one or two continuous columns (enumerated with the stationary points of each face), at defaults
or under such settings. genc and sos check general constraints and SOS sets
against enumeration (sosset under a random mix of SOS_SETTINGS), qcproute convex quadratic rows
solved by the barrier against the other routes that answer, roundtrip writes a model in one of the file formats, reads it back and
compares data and answers, startfiles reads a basis file and a start file written after a
solve into a fresh copy of the model, settings solves one model under random mixes of the continuous and
integer solve's settings (LP_SETTINGS), derived checks the presolved, dual, relaxed, fixed and
objective-free models against the model's answer, feasrelax the feasibility relaxation of an
infeasible model against the least violation found by a model built here, scenarios the
per-scenario answers of a multi-scenario model against each scenario solved on its own. A seed
whose model this build cannot solve (error
10024) is counted as skipped, with the reason.

    solvecheck.py --show KIND SEED      prints the model of one seed in LP format
"""

import itertools
import os
import select
import subprocess
import sys
import time
import zlib

import numpy as np

CASE_SECONDS = 30.0

# What a certificate may miss by: the default FeasibilityTol and OptimalityTol, with a factor for
# the scaling of the residuals by the size of the data they come from.
FEAS_TOL = 1e-6
OPT_TOL = 1e-6
SLACK = 10.0


# ----------------------------------------------------------------------------------------------
# Random data

class Data:
    """A model as plain arrays: min or max c'x + x'Qx (and quadratic rows) over A x ~ b and
    lb <= x <= ub."""

    def __init__(self, n):
        self.n = n
        self.c = np.zeros(n)
        self.Q = np.zeros((n, n))      # objective x'Qx, Q symmetric
        self.A = np.zeros((0, n))
        self.sense = []                # '<', '>', '='
        self.b = np.zeros(0)
        self.lb = np.zeros(n)
        self.ub = np.full(n, np.inf)
        self.vtype = ["C"] * n
        self.qrows = []                # (P symmetric, q, r): x'Px + q'x <= r
        self.gens = []                 # general constraints, tuples of GEN_KINDS
        self.sos = []                  # (type 1 or 2, columns, weights)
        self.maximize = False


def random_rows(rng, d, m, x0, density=0.6):
    """m rows around the point x0 that x0 satisfies, with a mix of senses."""
    A = rng.integers(-5, 6, size=(m, d.n)).astype(float)
    A *= rng.random((m, d.n)) < density
    for i in range(m):
        if not A[i].any():
            A[i, rng.integers(d.n)] = 1.0
    act = A @ x0
    sense, b = [], []
    for i in range(m):
        s = rng.choice(["<", ">", "="], p=[0.45, 0.4, 0.15])
        gap = float(rng.integers(0, 4)) if rng.random() < 0.7 else 0.0
        sense.append(s)
        b.append(act[i] + gap if s == "<" else act[i] - gap if s == ">" else act[i])
    d.A = np.vstack([d.A, A])
    d.sense += sense
    d.b = np.concatenate([d.b, np.array(b)])


def random_bounds(rng, d, boxed=0.5):
    """Bounds of four kinds; every column gets a box with probability boxed, so the model stays
    bounded when the objective is not strictly convex."""
    x0 = np.zeros(d.n)
    for j in range(d.n):
        kind = rng.integers(4)
        lo, hi = {0: (0.0, np.inf), 1: (-float(rng.integers(0, 5)), float(rng.integers(1, 6))),
                  2: (-np.inf, np.inf), 3: (-np.inf, float(rng.integers(0, 5)))}[kind]
        if rng.random() < boxed:
            lo = lo if np.isfinite(lo) else -float(rng.integers(1, 8))
            hi = hi if np.isfinite(hi) else float(rng.integers(1, 8))
        d.lb[j], d.ub[j] = lo, hi
        a = lo if np.isfinite(lo) else (hi - 3 if np.isfinite(hi) else -2)
        z = hi if np.isfinite(hi) else a + 5
        x0[j] = np.round(rng.uniform(a, z), 1)
    return x0


def gen_lp(rng, big=False):
    d = Data(int(rng.integers(2, 13)) if not big else int(rng.integers(10, 41)))
    x0 = random_bounds(rng, d, boxed=1.0 if rng.random() < 0.5 else 0.6)
    random_rows(rng, d, int(rng.integers(1, 11)) if not big else int(rng.integers(5, 31)), x0,
                density=0.6 if not big else float(rng.uniform(0.1, 0.6)))
    if big:
        # Degenerate and badly scaled: repeated rows, and rows and columns scaled by powers of ten.
        for _ in range(int(rng.integers(0, 4))):
            i = int(rng.integers(len(d.b)))
            d.A = np.vstack([d.A, d.A[i]])
            d.sense.append(d.sense[i])
            d.b = np.append(d.b, d.b[i])
        rs = 10.0 ** rng.integers(-3, 4, size=len(d.b))
        d.A *= rs[:, None]
        d.b *= rs
    d.c = dual_feasible_cost(rng, d)
    d.maximize = rng.random() < 0.3
    if d.maximize:
        d.c = -d.c
    return d


def gen_lpwild(rng, quadratic=False, decades=4):
    """Badly scaled and degenerate models: rows and columns scaled by powers of ten over up to
    2 * decades decades each, fixed columns, repeated columns, tiny bound ranges and empty rows;
    a dual-feasible cost keeps them bounded."""
    d = Data(int(rng.integers(4, 25)))
    x0 = random_bounds(rng, d, boxed=0.6)
    for j in range(d.n):
        if rng.random() < 0.1:
            d.lb[j] = d.ub[j] = x0[j]
        elif rng.random() < 0.1 and np.isfinite(d.lb[j]):
            d.ub[j] = d.lb[j] + 1e-4
            x0[j] = d.lb[j]
    random_rows(rng, d, int(rng.integers(2, 20)), x0, density=float(rng.uniform(0.1, 0.7)))
    gap = d.b - d.A @ x0
    for _ in range(int(rng.integers(0, 3))):
        j, k = rng.choice(d.n, size=2, replace=False)
        d.A[:, k] = d.A[:, j]
    d.b = d.A @ x0 + gap
    if rng.random() < 0.3:
        add_row(d, np.zeros(d.n), "<", 1.0)
    e = int(rng.integers(1, decades + 1))
    d.decades = e
    rs = 10.0 ** rng.integers(-e, e + 1, size=len(d.b))
    d.A *= rs[:, None]
    d.b *= rs
    cs = 10.0 ** rng.integers(-e, e + 1, size=d.n)
    # x = cs * y: the model in y has columns A * cs and bounds / cs.
    d.A = d.A * cs[None, :]
    d.lb, d.ub = d.lb / cs, d.ub / cs
    d.point = x0 / cs
    d.c = dual_feasible_cost(rng, d)
    if quadratic:
        d.Q = psd(rng, d.n, rank=int(rng.integers(1, d.n + 1))) * np.outer(1 / cs, 1 / cs)
    d.maximize = rng.random() < 0.3
    if d.maximize:
        d.c, d.Q = -d.c, -d.Q
    return d


def gen_lpany(rng):
    """An LP that may be infeasible or unbounded: rows with random right-hand sides and a random
    cost, so that every status turns up."""
    d = Data(int(rng.integers(2, 13)))
    random_bounds(rng, d, boxed=float(rng.uniform(0.0, 0.8)))
    x1 = np.round(rng.uniform(-6, 6, size=d.n), 1)
    random_rows(rng, d, int(rng.integers(1, 11)), x1)
    d.b = d.b + rng.integers(-6, 7, size=len(d.b)) * (rng.random(len(d.b)) < 0.5)
    d.c = rng.integers(-9, 10, size=d.n).astype(float)
    d.maximize = rng.random() < 0.3
    return d


def dual_feasible_cost(rng, d):
    """A cost c = A'pi + rc with pi and rc of the signs a minimisation's duals have, so that the
    model is bounded (weak duality) whatever columns are free."""
    pi = rng.integers(-4, 5, size=len(d.b)).astype(float)
    pi *= rng.random(len(d.b)) < 0.6
    for i, s in enumerate(d.sense):
        pi[i] = -abs(pi[i]) if s == "<" else abs(pi[i]) if s == ">" else pi[i]
    rc = rng.integers(-4, 5, size=d.n).astype(float)
    for j in range(d.n):
        lo, hi = np.isfinite(d.lb[j]), np.isfinite(d.ub[j])
        if not (lo or hi):
            rc[j] = 0.0
        elif not hi:
            rc[j] = abs(rc[j])
        elif not lo:
            rc[j] = -abs(rc[j])
    return d.A.T @ pi + rc


def psd(rng, n, rank=None, scale=1.0):
    """scale * B B' (+ a small diagonal for full rank) with B of small rounded entries, so the
    matrix is exactly positive semidefinite as the solver reads it."""
    r = n if rank is None else rank
    B = np.round(rng.normal(size=(n, r)), 1)
    Q = scale * (B @ B.T)
    if rank is None:
        Q += 0.1 * np.eye(n)
    return Q


def gen_qp(rng, lowrank=False, big=False, wild=False):
    d = Data(int(rng.integers(2, 11)) if not big else int(rng.integers(8, 31)))
    x0 = random_bounds(rng, d, boxed=1.0 if lowrank and not big else 0.5)
    random_rows(rng, d, int(rng.integers(0, 9)) if not big else int(rng.integers(2, 21)), x0,
                density=0.6 if not big else float(rng.uniform(0.15, 0.6)))
    rank = int(rng.integers(1, max(2, d.n - 1))) if lowrank else None
    d.Q = psd(rng, d.n, rank=rank)
    if wild:
        # Columns scaled by powers of ten (the Hessian with them) and repeated equality rows.
        cs = 10.0 ** rng.integers(-2, 3, size=d.n)
        d.Q = d.Q * np.outer(cs, cs)
        for _ in range(int(rng.integers(0, 3))):
            if len(d.b):
                i = int(rng.integers(len(d.b)))
                add_row(d, 2.0 * d.A[i], "=" if d.sense[i] == "=" else d.sense[i], 2.0 * d.b[i])
    if big or wild:
        # c = A'pi + rc + 2 Q y keeps a singular Hessian bounded over free columns.
        y = rng.integers(-3, 4, size=d.n).astype(float)
        d.c = dual_feasible_cost(rng, d) + 2 * d.Q @ y
    else:
        d.c = rng.integers(-9, 10, size=d.n).astype(float)
    d.maximize = rng.random() < 0.25
    if d.maximize:
        # max -c'x - x'Qx is the negated minimisation, bounded as that one is.
        d.Q = -d.Q
        d.c = -d.c if big or wild else d.c
    return d


def gen_qcp(rng):
    d = Data(int(rng.integers(2, 9)))
    x0 = random_bounds(rng, d, boxed=0.5)
    random_rows(rng, d, int(rng.integers(0, 6)), x0)
    d.c = rng.integers(-9, 10, size=d.n).astype(float)
    for _ in range(int(rng.integers(1, 4))):
        P = psd(rng, d.n, rank=None if rng.random() < 0.6 else int(rng.integers(1, d.n + 1)),
                scale=0.5)
        q = rng.integers(-3, 4, size=d.n).astype(float)
        val = x0 @ P @ x0 + q @ x0
        r = np.round(val + rng.uniform(0.5, 5.0), 2)
        d.qrows.append((P, q, r))
    if rng.random() < 0.3:
        d.Q = psd(rng, d.n, scale=0.2)
    full = [np.linalg.matrix_rank(P) == d.n for P, _, _ in d.qrows]
    if not any(full) and np.linalg.matrix_rank(d.Q) < d.n:
        # Without a strictly convex part the model may be unbounded: box it.
        for j in range(d.n):
            d.lb[j] = d.lb[j] if np.isfinite(d.lb[j]) else min(-8.0, np.floor(x0[j]) - 1)
            d.ub[j] = d.ub[j] if np.isfinite(d.ub[j]) else max(8.0, np.ceil(x0[j]) + 1)
    return d


def gen_int(rng, small, big=False, ncont=0, ties=False):
    """Binaries and small general integers (and ncont continuous columns in [-3, 5]) with rows
    around an integer point; big models are mostly binary with knapsack-like rows, so that the
    search has to branch."""
    n = int(rng.integers(2, 7 if small else 9)) if not big else int(rng.integers(8, 14))
    d = Data(n + ncont)
    for j in range(n):
        if rng.random() < (0.5 if not big else 0.85):
            d.lb[j], d.ub[j] = 0, 1
        else:
            d.lb[j] = float(rng.integers(-2, 1))
            d.ub[j] = d.lb[j] + float(rng.integers(1, 4))
        d.vtype[j] = "B" if (d.lb[j], d.ub[j]) == (0, 1) else "I"
    x0 = np.array([float(rng.integers(d.lb[j], d.ub[j] + 1)) for j in range(n)])
    for j in range(n, n + ncont):
        d.lb[j], d.ub[j] = -3.0, 5.0
    x0 = np.concatenate([x0, np.round(rng.uniform(-3, 5, size=ncont), 1)])
    random_rows(rng, d, int(rng.integers(1, 6)) if not big else int(rng.integers(3, 10)), x0,
                density=0.7)
    if big:
        # Knapsack rows with a capacity about half of their weights.
        for _ in range(int(rng.integers(1, 3))):
            w = np.concatenate([rng.integers(1, 20, size=n), np.zeros(ncont)]).astype(float)
            d.A = np.vstack([d.A, w])
            d.sense.append("<")
            d.b = np.append(d.b, max(float(w @ x0), np.floor(0.5 * w[:n].sum())))
    d.c = rng.integers(-9, 10, size=n + ncont).astype(float)
    if ties:
        # Few distinct objective values: many points tie, and the pool must still hold distinct
        # ones in objective order.
        d.c = rng.integers(-1, 2, size=n + ncont).astype(float) * (rng.random(n + ncont) < 0.5)
    d.maximize = rng.random() < 0.3
    return d


def add_row(d, row, sense, rhs):
    d.A = np.vstack([d.A, row])
    d.sense.append(sense)
    d.b = np.append(d.b, rhs)


def gen_infeasible(rng, big=False, integer=False, huge=False):
    """A model whose parts contradict each other: feasible rows around a point, then rows that
    ask for more than a combination of others (or of the bounds) allows; integer models may also
    get rows that only integrality makes contradictory."""
    if integer:
        d = gen_int(rng, small=True)
    else:
        n, m = (int(rng.integers(30, 81)), int(rng.integers(20, 61))) if huge else \
            (int(rng.integers(8, 26)), int(rng.integers(6, 21))) if big else \
            (int(rng.integers(2, 9)), int(rng.integers(2, 9)))
        d = Data(n)
        x0 = random_bounds(rng, d, boxed=0.5)
        density = 0.6 if not (big or huge) else float(rng.uniform(0.05, 0.3))
        random_rows(rng, d, m, x0, density=density)
    kinds = ["rows", "bounds"] + (["parity", "gap"] if integer else [])
    rows0 = len(d.b)
    for attempt in range(20):
        if len(d.b) > rows0 and attempt >= 2:
            break
        kind = rng.choice(kinds) if len(d.b) > rows0 or attempt < 2 else "rows"
        if kind == "rows":
            # s_i A_i x <= s_i b_i summed with positive weights bounds the sum; ask for more.
            picks = rng.choice(len(d.b), size=int(rng.integers(1, 4)), replace=True)
            row, bound = np.zeros(d.n), 0.0
            for i in picks:
                s = 1.0 if d.sense[i] != ">" else -1.0
                w = float(rng.integers(1, 3))
                row += w * s * d.A[i]
                bound += w * s * d.b[i]
            if row.any():
                add_row(d, row, ">", bound + float(rng.integers(1, 4)))
        elif kind == "bounds":
            # A row whose largest activity over the box falls short of its right-hand side.
            cols = [j for j in range(d.n) if np.isfinite(d.lb[j]) and np.isfinite(d.ub[j])]
            if cols:
                sub = rng.choice(cols, size=min(len(cols), int(rng.integers(1, 4))), replace=False)
                row = np.zeros(d.n)
                row[sub] = rng.integers(1, 4, size=len(sub)) * rng.choice([-1, 1], size=len(sub))
                top = sum(row[j] * (d.ub[j] if row[j] > 0 else d.lb[j]) for j in sub)
                add_row(d, row, ">", top + float(rng.integers(1, 3)))
        elif kind == "parity":
            # Even coefficients, odd right-hand side: no integer point.
            ints = [j for j in range(d.n) if d.vtype[j] != "C"]
            sub = rng.choice(ints, size=min(len(ints), int(rng.integers(1, 4))), replace=False)
            row = np.zeros(d.n)
            row[sub] = 2 * rng.integers(1, 3, size=len(sub)) * rng.choice([-1, 1], size=len(sub))
            add_row(d, row, "=", float(2 * rng.integers(-2, 3) + 1))
        else:
            # x_i + x_j strictly between two integers.
            ints = [j for j in range(d.n) if d.vtype[j] != "C"]
            sub = rng.choice(ints, size=min(len(ints), 2), replace=False)
            row = np.zeros(d.n)
            row[sub] = 1.0
            base = float(rng.integers(0, 2))
            add_row(d, row, ">", base + 0.3)
            add_row(d, row, "<", base + 0.7)
    d.c = rng.integers(-3, 4, size=d.n).astype(float)
    return d


# ----------------------------------------------------------------------------------------------
# Building and reading back

def build(zp, env, d):
    m = zp.Model(env=env)
    ZLV = zp.ZLV
    xs = [m.addVar(lb=d.lb[j] if np.isfinite(d.lb[j]) else -ZLV.INFINITY,
                   ub=d.ub[j] if np.isfinite(d.ub[j]) else ZLV.INFINITY,
                   vtype={"C": ZLV.CONTINUOUS, "B": ZLV.BINARY, "I": ZLV.INTEGER}[d.vtype[j]],
                   name="x%d" % j) for j in range(d.n)]
    rows = []
    for i in range(len(d.b)):
        nz = [j for j in range(d.n) if d.A[i, j] != 0]
        e = zp.LinExpr([d.A[i, j] for j in nz], [xs[j] for j in nz])
        s = {"<": ZLV.LESS_EQUAL, ">": ZLV.GREATER_EQUAL, "=": ZLV.EQUAL}[d.sense[i]]
        rows.append(m.addLConstr(e, s, d.b[i], name="r%d" % i))
    qrows = []
    for k, (P, q, r) in enumerate(d.qrows):
        e = quad_expr(zp, xs, P, q)
        qrows.append(m.addQConstr(e <= r, name="q%d" % k))
    for g in d.gens:
        add_general(zp, m, xs, g)
    for t, cols, wts in d.sos:
        m.addSOS(ZLV.SOS_TYPE1 if t == 1 else ZLV.SOS_TYPE2, [xs[j] for j in cols],
                 [float(w) for w in wts])
    obj = quad_expr(zp, xs, d.Q, d.c)
    m.setObjective(obj, ZLV.MAXIMIZE if d.maximize else ZLV.MINIMIZE)
    m.update()
    return m, xs, rows, qrows


def add_general(zp, m, xs, g):
    ZLV = zp.ZLV
    kind = g[0]
    if kind in ("max", "min"):
        _, r, args, const = g
        add = m.addGenConstrMax if kind == "max" else m.addGenConstrMin
        add(xs[r], [xs[j] for j in args], constant=const)
    elif kind == "abs":
        m.addGenConstrAbs(xs[g[1]], xs[g[2]])
    elif kind in ("and", "or"):
        _, r, args = g
        add = m.addGenConstrAnd if kind == "and" else m.addGenConstrOr
        add(xs[r], [xs[j] for j in args])
    elif kind == "ind":
        _, z, val, row, sense, rhs = g
        nz = [j for j in range(len(row)) if row[j] != 0]
        e = zp.LinExpr([float(row[j]) for j in nz], [xs[j] for j in nz])
        s = {"<": ZLV.LESS_EQUAL, ">": ZLV.GREATER_EQUAL, "=": ZLV.EQUAL}[sense]
        m.addGenConstrIndicator(xs[z], val, e, s, float(rhs))
    elif kind == "pwl":
        _, xj, yj, xp, yp = g
        m.addGenConstrPWL(xs[xj], xs[yj], [float(v) for v in xp], [float(v) for v in yp])


def quad_expr(zp, xs, P, q):
    e = zp.QuadExpr()
    n = len(xs)
    co, v1, v2 = [], [], []
    for i in range(n):
        for j in range(i, n):
            w = P[i, j] if i == j else P[i, j] + P[j, i]
            if w != 0:
                co.append(float(w))
                v1.append(xs[i])
                v2.append(xs[j])
    if co:
        e.addTerms(co, v1, v2)
    nz = [j for j in range(n) if q[j] != 0]
    if nz:
        e.add(zp.LinExpr([float(q[j]) for j in nz], [xs[j] for j in nz]))
    return e


def objective(d, x):
    return float(d.c @ x + x @ d.Q @ x)


# ----------------------------------------------------------------------------------------------
# Certificates

def primal_violation(d, x):
    """Largest violation of rows, quadratic rows and bounds, each scaled by 1 + |rhs|."""
    worst = 0.0
    act = d.A @ x if len(d.b) else np.zeros(0)
    for i, s in enumerate(d.sense):
        v = act[i] - d.b[i]
        viol = max(v, 0) if s == "<" else max(-v, 0) if s == ">" else abs(v)
        worst = max(worst, viol / (1 + abs(d.b[i])))
    for P, q, r in d.qrows:
        worst = max(worst, max(x @ P @ x + q @ x - r, 0) / (1 + abs(r)))
    for j in range(d.n):
        worst = max(worst, max(d.lb[j] - x[j], 0), max(x[j] - d.ub[j], 0))
    return worst


def kkt_report(d, x, pi, rc, qcpi):
    """Residuals of the optimality conditions, in the sign convention of a minimisation: for a
    maximisation the duals are read with the objective negated. Returns a dict of the worst
    primal, stationarity, sign and complementarity errors."""
    sgn = -1.0 if d.maximize else 1.0
    pi = sgn * np.asarray(pi, float)
    rc = sgn * np.asarray(rc, float)
    qcpi = sgn * np.asarray(qcpi, float)
    c = sgn * d.c
    Q = sgn * d.Q
    grad = c + 2 * Q @ x
    res = grad - (d.A.T @ pi if len(d.b) else 0.0)
    for k, (P, q, r) in enumerate(d.qrows):
        res = res - qcpi[k] * (2 * P @ x + q)
    # Residuals are read against the size of the terms that make them up: c, the Hessian's
    # terms at x and the rows' terms at pi (they cancel in a well-solved model).
    terms = np.abs(c) + 2 * np.abs(Q) @ np.abs(x)
    if len(d.b):
        terms = terms + np.abs(d.A.T) @ np.abs(pi)
    scale = 1 + terms.max()
    out = {"primal": primal_violation(d, x)}
    # Stationarity: the reduced costs the solver reports must be the residual of the gradient.
    out["stationarity"] = float(np.abs(res - rc).max()) / scale
    # Signs of the row duals, and complementarity as the largest product of a dual and the
    # distance of its row or bound, relative to the objective (what an interior point method
    # drives below its convergence tolerance).
    sign, comp = 0.0, 0.0
    act = d.A @ x if len(d.b) else np.zeros(0)
    for i, s in enumerate(d.sense):
        if s == "<":
            sign = max(sign, pi[i])
        elif s == ">":
            sign = max(sign, -pi[i])
        if s != "=":
            comp = max(comp, abs(pi[i] * (act[i] - d.b[i])))
    for k, (P, q, r) in enumerate(d.qrows):
        sign = max(sign, qcpi[k])
        comp = max(comp, abs(qcpi[k] * (x @ P @ x + q @ x - r)))
    for j in range(d.n):
        dl = x[j] - d.lb[j] if np.isfinite(d.lb[j]) else np.inf
        du = d.ub[j] - x[j] if np.isfinite(d.ub[j]) else np.inf
        # A reduced cost that points at a missing bound is a sign error.
        if rc[j] > 0 and dl < np.inf:
            comp = max(comp, rc[j] * dl)
        elif rc[j] > 0:
            sign = max(sign, rc[j])
        elif rc[j] < 0 and du < np.inf:
            comp = max(comp, -rc[j] * du)
        elif rc[j] < 0:
            sign = max(sign, -rc[j])
    comp /= 1 + abs(float(c @ x + x @ Q @ x))
    out["dualsign"] = sign / scale
    out["complementarity"] = comp
    return out


def kkt_faults(d, x, pi, rc, qcpi, what):
    rep = kkt_report(d, x, pi, rc, qcpi)
    bad = []
    if rep["primal"] > SLACK * FEAS_TOL:
        bad.append("%s: primal violation %.2e" % (what, rep["primal"]))
    for k in ("stationarity", "dualsign", "complementarity"):
        if rep[k] > SLACK * OPT_TOL:
            bad.append("%s: %s %.2e" % (what, k, rep[k]))
    return bad


def close(a, b, tol=1e-6, size=0.0):
    """a and b agree to tol relative to their size, or to size, the magnitude of the terms the
    objective sums (a flat optimal face lets a method return a large point)."""
    return abs(a - b) <= tol * (1 + max(abs(a), abs(b), size))


def term_size(d, x):
    return float(np.abs(d.c) @ np.abs(x) + np.abs(x) @ np.abs(d.Q) @ np.abs(x))


# ----------------------------------------------------------------------------------------------
# Cases

def new_env(zp):
    env = zp.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    return env


def solve(zp, env, d, **params):
    m, xs, rows, qrows = build(zp, env, d)
    for k, v in params.items():
        m.setParam(k, v)
    m.optimize()
    return m, xs, rows, qrows


def read_solution(m, xs, rows, qrows):
    x = np.array(m.getAttr("X", xs))
    pi = np.array(m.getAttr("Pi", rows)) if rows else np.zeros(0)
    rc = np.array(m.getAttr("RC", xs))
    qcpi = np.array(m.getAttr("QCPi", qrows)) if qrows else np.zeros(0)
    return x, pi, rc, qcpi


def continuous_case(zp, env, d, methods, extra=None):
    """Solve with each method; every optimal answer must carry a KKT certificate and all optimal
    answers must agree on the objective."""
    ZLV = zp.ZLV
    faults, objs, sizes = [], {}, {}
    statuses = {}
    for method in methods:
        params = dict(extra or {})
        params["Method"] = method
        m, xs, rows, qrows = solve(zp, env, d, **params)
        st = m.Status
        statuses[method] = st
        if st == ZLV.OPTIMAL:
            x, pi, rc, qcpi = read_solution(m, xs, rows, qrows)
            faults += kkt_faults(d, x, pi, rc, qcpi, "method %d" % method)
            objs[method] = objective(d, x)
            sizes[method] = term_size(d, x)
            if not close(objs[method], m.ObjVal, 1e-7, term_size(d, x)):
                faults.append("method %d: ObjVal %.9g but the objective at X is %.9g"
                              % (method, m.ObjVal, objs[method]))
        m.dispose()
    vals = list(objs.values())
    size = max(sizes.values(), default=0.0)
    if vals and any(not close(v, vals[0], size=size) for v in vals):
        faults.append("objectives differ between methods: %s" % objs)
    opt = {s for s in statuses.values()}
    if len(opt) > 1:
        faults.append("statuses differ between methods: %s" % statuses)
    elif opt and opt != {ZLV.OPTIMAL}:
        # Every model here is built feasible and bounded.
        faults.append("status %s for a feasible bounded model" % statuses)
    return faults


def case_lp(zp, env, d, rng):
    return continuous_case(zp, env, d, [-1, 0, 1, 2])


def farkas_gap(d, y):
    """How far the multipliers y of the rows prove infeasibility, in either orientation: with
    the signs that make y'Ax <= y'b implied, the least activity of y'A over the bounds must
    exceed y'b. Returns the larger excess (positive: a proof) relative to the size of y."""
    best = -np.inf
    for s in (1.0, -1.0):
        v = s * np.asarray(y, float)
        ok = all(v[i] >= -1e-9 if t == "<" else v[i] <= 1e-9 if t == ">" else True
                 for i, t in enumerate(d.sense))
        if not ok:
            continue
        g = v @ d.A
        low = 0.0
        for j in range(d.n):
            if abs(g[j]) <= 1e-9 * (1 + np.abs(v).max()):
                continue
            bound = d.lb[j] if g[j] > 0 else d.ub[j]
            if not np.isfinite(bound):
                low = -np.inf
                break
            low += g[j] * bound
        best = max(best, (low - v @ d.b) / (1 + np.abs(v).max()))
    return best


def ray_faults(d, r):
    """An unbounded ray: a direction of the rows and bounds along which the objective improves."""
    r = np.asarray(r, float)
    size = 1 + np.abs(r).max()
    bad = []
    act = d.A @ r if len(d.b) else np.zeros(0)
    for i, t in enumerate(d.sense):
        v = act[i] if t == "<" else -act[i] if t == ">" else abs(act[i])
        if v > 1e-6 * size:
            bad.append("ray leaves row %d by %.2e" % (i, v))
    for j in range(d.n):
        if (np.isfinite(d.lb[j]) and r[j] < -1e-6 * size) or \
                (np.isfinite(d.ub[j]) and r[j] > 1e-6 * size):
            bad.append("ray leaves the bounds of column %d" % j)
    gain = (-1.0 if d.maximize else 1.0) * float(d.c @ r)
    if gain >= -1e-9 * size:
        bad.append("the objective does not improve along the ray (%.2e)" % gain)
    return bad


def case_lpany(zp, env, d, rng):
    """Every method must give the same status; an infeasible answer of the simplex carries a
    Farkas proof and an unbounded one a ray; optimal answers a certificate."""
    ZLV = zp.ZLV
    faults, statuses, objs = [], {}, {}
    for method in (-1, 0, 1, 2):
        m, xs, rows, qrows = solve(zp, env, d, Method=method, InfUnbdInfo=1)
        st = m.Status
        # Infeasible-or-unbounded is decided by solving again without dual reductions.
        if st == ZLV.INF_OR_UNBD:
            m.dispose()
            m, xs, rows, qrows = solve(zp, env, d, Method=method, InfUnbdInfo=1, DualReductions=0)
            st = m.Status
        statuses[method] = st
        if st == ZLV.OPTIMAL:
            x, pi, rc, qcpi = read_solution(m, xs, rows, qrows)
            faults += kkt_faults(d, x, pi, rc, qcpi, "method %d" % method)
            objs[method] = objective(d, x)
        elif st == ZLV.INFEASIBLE and method in (0, 1) and rows:
            try:
                y = m.getAttr("FarkasDual", rows)
            except zp.ZelvonError:
                y = None
            if y is not None and farkas_gap(d, y) < -1e-6:
                faults.append("method %d: FarkasDual proves nothing (%.2e)"
                              % (method, farkas_gap(d, y)))
        elif st == ZLV.UNBOUNDED and method in (0, 1):
            try:
                r = m.getAttr("UnbdRay", xs)
            except zp.ZelvonError:
                r = None
            if r is not None:
                faults += ["method %d: %s" % (method, f) for f in ray_faults(d, r)]
        m.dispose()
    if len(set(statuses.values())) > 1:
        faults.append("statuses differ between methods: %s" % statuses)
    if set(statuses.values()) - {ZLV.OPTIMAL, ZLV.INFEASIBLE, ZLV.UNBOUNDED}:
        faults.append("status %s" % statuses)
    vals = list(objs.values())
    if vals and any(not close(v, vals[0]) for v in vals):
        faults.append("objectives differ between methods: %s" % objs)
    return faults


def case_qp(zp, env, d, rng):
    return continuous_case(zp, env, d, [-1, 0, 1, 2])


def case_qpbarlimit(zp, env, d, rng):
    """Barrier with an iteration limit: the status must be the limit unless the barrier has
    converged within it, and an optimal answer must be a certified optimum."""
    ZLV = zp.ZLV
    limit = int(rng.integers(0, 12))
    crossover = int(rng.choice([-1, 0]))
    ref, _, _, _ = solve(zp, env, d, Method=2)
    refstat, refobj = ref.Status, ref.ObjVal if ref.Status == ZLV.OPTIMAL else None
    refiters = ref.BarIterCount
    ref.dispose()
    method = int(rng.choice([-1, 2]))
    m, xs, rows, qrows = solve(zp, env, d, Method=method, BarIterLimit=limit, Crossover=crossover)
    faults = []
    st = m.Status
    its = m.BarIterCount
    if st == ZLV.OPTIMAL:
        if d.qrows:
            x = np.array(m.getAttr("X", xs))
            if primal_violation(d, x) > SLACK * FEAS_TOL:
                faults.append("BarIterLimit %d: primal violation %.2e"
                              % (limit, primal_violation(d, x)))
        else:
            x, pi, rc, qcpi = read_solution(m, xs, rows, qrows)
            faults += kkt_faults(d, x, pi, rc, qcpi, "BarIterLimit %d" % limit)
        if refobj is not None and not close(objective(d, x), refobj, 1e-5 if d.qrows else 1e-6):
            faults.append("BarIterLimit %d: objective %.9g, unlimited barrier %.9g"
                          % (limit, objective(d, x), refobj))
        # Crossover may finish a barrier stopped at the limit; the barrier itself may not go on.
        if its > limit:
            faults.append("BarIterLimit %d: %d iterations run" % (limit, its))
    elif st == ZLV.ITERATION_LIMIT:
        if its > limit:
            faults.append("BarIterLimit %d: %d iterations run" % (limit, its))
        if refstat == ZLV.OPTIMAL and refiters <= limit and limit > 0:
            faults.append("BarIterLimit %d: stopped at the limit, the unlimited run needs %d"
                          % (limit, refiters))
        if m.SolCount > 0:
            x = np.array(m.getAttr("X", xs))
            if not close(m.ObjVal, objective(d, x), 1e-7):
                faults.append("BarIterLimit %d: ObjVal %.9g but the objective at X is %.9g"
                              % (limit, m.ObjVal, objective(d, x)))
    else:
        faults.append("BarIterLimit %d: status %d (unlimited: %d)" % (limit, st, refstat))
    m.dispose()
    return faults


def best_fit_residual(d, x):
    """The smallest stationarity residual that any multipliers of the constraints active at x
    (rows, quadratic rows, bounds within 1e-6) can reach, ignoring their signs, relative to the
    gradient: the floor set by the accuracy of x itself."""
    grad = (-1.0 if d.maximize else 1.0) * (d.c + 2 * d.Q @ x)
    cols = []
    act = d.A @ x if len(d.b) else np.zeros(0)
    for i in range(len(d.b)):
        if abs(act[i] - d.b[i]) <= 1e-6 * (1 + abs(d.b[i])):
            cols.append(d.A[i])
    for P, q, r in d.qrows:
        if abs(x @ P @ x + q @ x - r) <= 1e-6 * (1 + abs(r)):
            cols.append(2 * P @ x + q)
    for j in range(d.n):
        if min(abs(x[j] - d.lb[j]), abs(d.ub[j] - x[j])) <= 1e-6:
            cols.append(np.eye(d.n)[j])
    res = grad
    if cols:
        G = np.array(cols).T
        y = np.linalg.lstsq(G, grad, rcond=None)[0]
        res = grad - G @ y
    return float(np.abs(res).max()) / (1 + np.abs(grad).max())


def case_qcp(zp, env, d, rng):
    """Convex quadratic rows. The barrier stops a QCP at BarQCPConvTol, so its X is optimal to
    about that relative objective accuracy, and the gradient condition at X holds only to about
    the square root of it. The objective is checked against a solve at a tight tolerance; the
    duals of QCPDual 1 must have the right signs and come as close to the gradient condition at
    X as any multipliers of the active constraints can, and at the tight tolerance be
    complementary."""
    ZLV = zp.ZLV
    faults = []
    objs = {}
    runs = (("default", {}), ("QCPDual 1", {"QCPDual": 1}),
            ("tight", {"QCPDual": 1, "BarQCPConvTol": 1e-9}))
    for label, params in runs:
        m, xs, rows, qrows = solve(zp, env, d, **params)
        if m.Status != ZLV.OPTIMAL:
            # The tight tolerance may be out of reach; the barrier then says Sub-optimal.
            if label != "tight" or m.Status != ZLV.SUBOPTIMAL:
                faults.append("%s: status %d for a feasible bounded model" % (label, m.Status))
            m.dispose()
            continue
        x = np.array(m.getAttr("X", xs))
        objs[label] = objective(d, x)
        if primal_violation(d, x) > SLACK * FEAS_TOL:
            faults.append("%s: primal violation %.2e" % (label, primal_violation(d, x)))
        if params:
            x, pi, rc, qcpi = read_solution(m, xs, rows, qrows)
            rep = kkt_report(d, x, pi, rc, qcpi)
            # Complementarity is a product with the distance of X from its rows, which at the
            # default tolerance may be 1e-6 while degenerate rows have large duals.
            for k in ("dualsign", "complementarity") if label == "tight" else ("dualsign",):
                if rep[k] > SLACK * OPT_TOL:
                    faults.append("%s: %s %.2e" % (label, k, rep[k]))
            floor = best_fit_residual(d, x)
            if rep["stationarity"] > 10 * floor + SLACK * OPT_TOL:
                faults.append("%s: stationarity %.2e, the active constraints allow %.2e"
                              % (label, rep["stationarity"], floor))
        m.dispose()
    if "tight" in objs:
        for label, v in objs.items():
            if not close(v, objs["tight"], 1e-5):
                faults.append("%s: objective %.9g, tight tolerance %.9g"
                              % (label, v, objs["tight"]))
    return faults


def enumerate_points(d, accept=None):
    """Every integer point in the box with its objective, feasible ones only (vectorised). With
    one or two continuous columns (bounded), each integer point gets the best values of those:
    an optimum of that small LP is a vertex, the meeting of one or two tight rows or bounds, and
    every such meeting point is tried. accept (points -> mask) adds a condition; the lines
    x_j = 0 of continuous columns whose box holds 0 inside are then tried too, for a condition
    (SOS sets) that fixes columns at zero."""
    ints = [j for j in range(d.n) if d.vtype[j] != "C"]
    conts = [j for j in range(d.n) if d.vtype[j] == "C"]
    ranges = [np.arange(d.lb[j], d.ub[j] + 1) for j in ints]
    pts = np.array(list(itertools.product(*ranges)), float).reshape(-1, len(ints))
    full = np.zeros((len(pts), d.n))
    full[:, ints] = pts
    if not conts:
        cands = [full]
    else:
        # Lines g'y = h(x) in the continuous columns: rows, then the bounds.
        G = [d.A[i, conts] for i in range(len(d.b))]
        H = [d.b[i] - pts @ d.A[i, ints] for i in range(len(d.b))]
        for k, j in enumerate(conts):
            inner = (0.0,) if accept is not None and d.lb[j] < 0 < d.ub[j] else ()
            for bound in (d.lb[j], d.ub[j]) + inner:
                G.append(np.eye(len(conts))[k])
                H.append(np.full(len(pts), bound))
        cands = []
        for sub in itertools.combinations(range(len(G)), len(conts)):
            M = np.array([G[t] for t in sub])
            if abs(np.linalg.det(M)) < 1e-9:
                continue
            Y = np.linalg.solve(M, np.array([H[t] for t in sub])).T
            c = full.copy()
            c[:, conts] = Y
            cands.append(c)
        if d.Q.any():
            cands += stationary_points(d, full, ints, conts, G, H)
    best_pts, best_vals = [], []
    for c in cands:
        ok = np.ones(len(c), bool)
        act = c @ d.A.T if len(d.b) else np.zeros((len(c), 0))
        for i, s in enumerate(d.sense):
            t = 1e-9 * (1 + abs(d.b[i]))
            if s == "<":
                ok &= act[:, i] <= d.b[i] + t
            elif s == ">":
                ok &= act[:, i] >= d.b[i] - t
            else:
                ok &= np.abs(act[:, i] - d.b[i]) <= t
        for j in conts:
            ok &= (c[:, j] >= d.lb[j] - 1e-9) & (c[:, j] <= d.ub[j] + 1e-9)
        if accept is not None:
            ok &= accept(c)
        best_pts.append(c)
        best_vals.append(np.where(ok, c @ d.c + np.einsum("pi,ij,pj->p", c, d.Q, c), np.nan))
    vals = np.array(best_vals)                  # candidates x integer points
    sel = np.where(np.isnan(vals), np.inf if not d.maximize else -np.inf, vals)
    pick = sel.argmax(axis=0) if d.maximize else sel.argmin(axis=0)
    val = sel[pick, np.arange(len(pts))]
    keep = np.isfinite(val)
    out = np.array(best_pts)[pick, np.arange(len(pts))]
    return out[keep], val[keep]


def stationary_points(d, full, ints, conts, G, H):
    """With a quadratic objective the best values of one or two continuous columns at an
    integer point need not be a vertex: they are the stationary point of the objective on a face
    (the whole box, or for two columns one of the lines g'y = h), or a vertex. The stationary
    points of every face, one candidate array each (rows: integer points); the caller keeps the
    feasible ones."""
    Qyy = d.Q[np.ix_(conts, conts)]
    # The linear term in y at each integer point: c_y + 2 Q_yx x.
    b = d.c[conts][None, :] + 2.0 * full[:, ints] @ d.Q[np.ix_(ints, conts)]
    out = []
    if abs(np.linalg.det(Qyy)) > 1e-9:
        c = full.copy()
        c[:, conts] = np.linalg.solve(2.0 * Qyy, -b.T).T
        out.append(c)
    if len(conts) == 2:
        for g, h in zip(G, H):
            gg = float(g @ g)
            if gg < 1e-12:
                continue
            y0 = np.outer(h / gg, g)               # a point of the line, per integer point
            u = np.array([-g[1], g[0]])
            a = float(u @ Qyy @ u)
            if abs(a) <= 1e-12:
                continue
            t = -(2.0 * y0 @ Qyy @ u + b @ u) / (2.0 * a)
            c = full.copy()
            c[:, conts] = y0 + np.outer(t, u)
            out.append(c)
    return out


def case_mip(zp, env, d, rng):
    ZLV = zp.ZLV
    pts, vals = enumerate_points(d)
    m, xs, rows, qrows = solve(zp, env, d, MIPGap=0.0, MIPGapAbs=0.0)
    faults = []
    enumerated_answer(ZLV, m, d, xs, pts, vals, faults)
    m.dispose()
    return faults


def enumerated_answer(ZLV, m, d, xs, pts, vals, faults):
    """Checks a solved integer model against its enumerated points: the status, X within the
    rows, bounds and integrality, and ObjVal at the best point. Returns X of an optimal answer
    (None otherwise); the faults found are appended."""
    if len(pts) == 0:
        if m.Status not in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD):
            faults.append("status %d, enumeration finds no point" % m.Status)
        return None
    if m.Status != ZLV.OPTIMAL:
        faults.append("status %d, enumeration finds %d points" % (m.Status, len(pts)))
        return None
    best = vals.max() if d.maximize else vals.min()
    x = np.array(m.getAttr("X", xs))
    ints = [j for j in range(d.n) if d.vtype[j] != "C"]
    if primal_violation(d, x) > FEAS_TOL or (ints and np.abs(x[ints] - np.round(x[ints])).max() > 1e-5):
        faults.append("X breaks a row, a bound or integrality: %s" % x)
    if not close(m.ObjVal, best):
        faults.append("ObjVal %.9g, enumeration %.9g" % (m.ObjVal, best))
    return x


def gen_miqp(rng, big=False, ncont=0):
    """An integer model with a quadratic objective: convex, or (all columns binary) any
    symmetric Q, which the binaries' squares make convex after moving them to the linear part.
    big models are the mostly binary knapsack models of gen_int; with ncont continuous columns
    the objective is convex."""
    d = gen_int(rng, small=not big, big=big, ncont=ncont)
    if ncont > 0 or rng.random() < 0.5:
        d.Q = psd(rng, d.n, rank=int(rng.integers(1, d.n + 1)))
    else:
        for j in range(d.n):
            d.lb[j], d.ub[j], d.vtype[j] = 0.0, 1.0, "B"
        d.A = d.A[:0]
        d.sense, d.b = [], np.zeros(0)
        random_rows(rng, d, int(rng.integers(0, 4)), np.zeros(d.n), density=0.7)
        M = rng.integers(-4, 5, size=(d.n, d.n)).astype(float)
        d.Q = (M + M.T) / 2
    if d.maximize:
        d.Q = -d.Q
    return d


# Search settings that change how a quadratic objective meets the tree: the branching rules
# (strong branching trials solve the node's QP), root reductions that solve LPs of their own, and
# settings that send small models to the tree. A few of them at once per seed.
MIQP_SETTINGS = {"VarBranch": [0, 1, 2, 3], "ZELV_PAR_SBMAXCANDS": [1, 3, 1000],
                 "ZELV_PAR_SBMAXITERS": [-2, 2, 50], "OBBT": [1, 2, 3],
                 "ZELV_PAR_IMPLICITEQ": [0, 1, 2], "Threads": [1, 3], "Presolve": [0, 2],
                 "Cuts": [0, 3], "Heuristics": [0.0], "MIPFocus": [1, 2, 3], "Symmetry": [2],
                 "ZELV_PAR_NODEPROBE": [0, 1], "BranchDir": [-1, 1]}


def case_miqp(zp, env, d, rng, settings=None):
    ZLV = zp.ZLV
    pts, vals = enumerate_points(d)
    faults = []
    params = {}
    if settings:
        names = list(settings)
        for i in rng.choice(len(names), size=int(rng.integers(1, 5)), replace=False):
            choices = settings[names[i]]
            params[names[i]] = choices[int(rng.integers(len(choices)))]
    tag = ("%s " % params) if params else ""
    m, xs, rows, qrows = solve(zp, env, d, MIPGap=0.0, MIPGapAbs=0.0, **params)
    if m.Status != ZLV.OPTIMAL:
        faults.append("%sstatus %d, enumeration finds %d points" % (tag, m.Status, len(pts)))
    else:
        best = vals.max() if d.maximize else vals.min()
        x = np.array(m.getAttr("X", xs))
        ints = [j for j in range(d.n) if d.vtype[j] != "C"]
        if primal_violation(d, x) > FEAS_TOL or np.abs(x[ints] - np.round(x[ints])).max() > 1e-5:
            faults.append("%sX infeasible or fractional: %s" % (tag, x))
        if not close(m.ObjVal, best):
            faults.append("%sObjVal %.9g, enumeration %.9g" % (tag, m.ObjVal, best))
    m.dispose()
    return faults


def case_pool(zp, env, d, rng):
    """PoolSearchMode 2: the pool holds the k best points (as many as exist, at most k)."""
    ZLV = zp.ZLV
    pts, vals = enumerate_points(d)
    k = int(rng.integers(1, 12)) if d.n < 8 else int(rng.integers(5, 60))
    m, xs, rows, qrows = solve(zp, env, d, PoolSearchMode=2, PoolSolutions=k)
    faults = []
    order = np.argsort(-vals if d.maximize else vals, kind="stable")
    want = vals[order][:k]
    if len(pts) == 0:
        if m.Status not in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD):
            faults.append("status %d for a model without integer points" % m.Status)
        m.dispose()
        return faults
    if m.Status != ZLV.OPTIMAL:
        faults.append("status %d, enumeration finds %d points" % (m.Status, len(pts)))
        m.dispose()
        return faults
    cnt = m.SolCount
    if cnt != len(want):
        faults.append("PoolSolutions %d: SolCount %d, enumeration has %d points"
                      % (k, cnt, len(pts)))
    got, seen = [], set()
    for s in range(min(cnt, k)):
        m.setParam("SolutionNumber", s)
        x = np.array(m.getAttr("Xn", xs))
        pv = m.PoolObjVal
        if primal_violation(d, x) > FEAS_TOL or np.abs(x - np.round(x)).max() > 1e-5:
            faults.append("solution %d infeasible or fractional: %s" % (s, x))
        if not close(pv, float(d.c @ x)):
            faults.append("solution %d: PoolObjVal %.9g, objective at Xn %.9g"
                          % (s, pv, float(d.c @ x)))
        key = tuple(np.round(x).astype(int))
        if key in seen:
            faults.append("solution %d repeats an earlier one: %s" % (s, key))
        seen.add(key)
        got.append(pv)
    n = min(len(got), len(want))
    if any(not close(g, w) for g, w in zip(got[:n], want[:n])):
        faults.append("PoolSolutions %d: pool objectives %s, the %d best are %s"
                      % (k, got, len(want), list(want)))
    m.dispose()
    return faults


def case_iis(zp, env, d, rng):
    """computeIIS on an infeasible model: the marked subsystem must be infeasible and, when it is
    reported minimal, dropping any one member must make it feasible."""
    ZLV = zp.ZLV
    m, xs, rows, qrows = build(zp, env, d)
    faults = []
    m.optimize()
    if m.Status not in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD):
        faults.append("status %d for an infeasible model" % m.Status)
        m.dispose()
        return faults
    method = int(rng.integers(-1, 4))
    m.setParam("IISMethod", method)
    m.computeIIS()
    rin = [bool(v) for v in m.getAttr("IISConstr", rows)]
    lin = [bool(v) for v in m.getAttr("IISLB", xs)]
    uin = [bool(v) for v in m.getAttr("IISUB", xs)]
    minimal = m.IISMinimal
    m.dispose()

    def sub(keep_rows, keep_lb, keep_ub):
        s = Data(d.n)
        idx = [i for i in range(len(d.b)) if keep_rows[i]]
        s.A = d.A[idx] if idx else np.zeros((0, d.n))
        s.sense = [d.sense[i] for i in idx]
        s.b = d.b[idx]
        # A binary's bounds are its type, never members of their own.
        binary = np.array([t == "B" for t in d.vtype])
        s.lb = np.where(np.array(keep_lb) | binary, d.lb, -np.inf)
        s.ub = np.where(np.array(keep_ub) | binary, d.ub, np.inf)
        s.vtype = list(d.vtype)
        if all(t == "C" for t in s.vtype):
            # The dual simplex's Farkas proof makes an infeasible verdict checkable here.
            mm, _, srows, _ = solve(zp, env, s, Method=1, InfUnbdInfo=1, DualReductions=0)
            st = mm.Status
            if st == ZLV.INFEASIBLE and srows:
                gap = farkas_gap(s, mm.getAttr("FarkasDual", srows))
                if gap < -1e-6:
                    faults.append("FarkasDual of a subsystem proves nothing (%.2e)" % gap)
        else:
            mm, _, _, _ = solve(zp, env, s)
            st = mm.Status
        mm.dispose()
        return st

    st = sub(rin, lin, uin)
    if st not in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD):
        faults.append("IISMethod %d: the IIS is feasible (status %d): rows %s lb %s ub %s"
                      % (method, st, np.flatnonzero(rin), np.flatnonzero(lin), np.flatnonzero(uin)))
        return faults
    # Only a subsystem reported minimal must lose its infeasibility with every member.
    if not minimal:
        return faults
    members = [("row", i) for i in range(len(rin)) if rin[i]]
    members += [("lb", j) for j in range(d.n) if lin[j]]
    members += [("ub", j) for j in range(d.n) if uin[j]]
    for kind, i in members:
        r, lo, up = list(rin), list(lin), list(uin)
        {"row": r, "lb": lo, "ub": up}[kind][i] = False
        st = sub(r, lo, up)
        if st != ZLV.OPTIMAL:
            faults.append("IISMethod %d: the IIS stays infeasible without %s %d (status %d)"
                          % (method, kind, i, st))
    return faults


# ----------------------------------------------------------------------------------------------
# Integer models under the settings a user can change

def gen_mipfeat(rng, big=False):
    """A model of gen_mipfeat_once whose enumeration stays cheap (the first of a few tries)."""
    for _ in range(20):
        d = gen_mipfeat_once(rng, big)
        box = np.prod([d.ub[j] - d.lb[j] + 1 for j in range(d.n) if d.vtype[j] != "C"])
        nc = sum(t == "C" for t in d.vtype)
        if box * (1 if nc == 0 else (len(d.b) + 2 * nc) ** nc) <= (2e5 if not big else 1e6):
            break
    return d


def gen_mipfeat_once(rng, big=False):
    """A small integer model with the structures that the search's optional parts look for:
    binaries and small general integers with rows around an integer point (equality rows among
    them), big-M rows switched by a binary, groups of identical binaries, bin-packing rows over
    identical bins, and fixed-charge pairs (a continuous column y <= U z with a cost on z).
    The integer box stays small enough for enumeration. Big models are mostly binary, with
    knapsack rows whose weights and values correlate, so that the search has to branch."""
    if rng.random() < 0.2:
        return gen_binpack(rng, big)
    n = int(rng.integers(3, 8)) if not big else int(rng.integers(9, 15))
    nfix = int(rng.integers(1, 3)) if rng.random() < 0.4 else 0
    d = Data(n)
    for j in range(n):
        if rng.random() < (0.6 if not big else 0.9):
            d.lb[j], d.ub[j] = 0, 1
        else:
            d.lb[j] = float(rng.integers(-2, 1))
            d.ub[j] = d.lb[j] + float(rng.integers(1, 4))
        d.vtype[j] = "B" if (d.lb[j], d.ub[j]) == (0, 1) else "I"
    x0 = np.array([float(rng.integers(d.lb[j], d.ub[j] + 1)) for j in range(n)])
    random_rows(rng, d, int(rng.integers(1, 5)), x0, density=0.7)
    for _ in range(int(rng.integers(0, 3))):
        # Equality rows through the point.
        row = rng.integers(-3, 4, size=n).astype(float) * (rng.random(n) < 0.7)
        if row.any():
            add_row(d, row, "=", float(row @ x0))
    d.c = rng.integers(-9, 10, size=n).astype(float)
    if big:
        # Knapsack rows with a capacity about half of their weights, values near the weights
        # of the first one (a maximisation of value, written as a minimisation of -value).
        for t in range(int(rng.integers(1, 4))):
            w = rng.integers(5, 40, size=n).astype(float)
            cap = max(float(w @ np.maximum(x0, 0)), np.floor(0.5 * w.sum()))
            add_row(d, w, "<", cap)
            if t == 0:
                d.c = -(w + rng.integers(-3, 4, size=n))
    bins = [j for j in range(n) if d.vtype[j] == "B"]
    if bins and rng.random() < 0.5:
        # Big-M rows a'x <= b + M (1 - z): binding when z = 1, loose (for a large M) otherwise.
        for _ in range(int(rng.integers(1, 3))):
            z = int(rng.choice(bins))
            row = rng.integers(-4, 5, size=d.n).astype(float) * (rng.random(d.n) < 0.7)
            row[z] = 0.0
            if not row.any():
                continue
            act = float(row @ x0)
            b = act + float(rng.integers(0, 3)) if x0[z] == 1 else act - float(rng.integers(1, 5))
            top = float(np.sum(np.maximum(row * d.lb, row * d.ub)))
            M = max(top - b, 1.0) if rng.random() < 0.5 else float(10 ** rng.integers(2, 4))
            M = max(M, act - b)
            row[z] = M
            add_row(d, row, "<", b + M)
    if bins and rng.random() < 0.4:
        # Copies of a binary column: the same rows, cost and bounds (an orbit of the symmetry).
        j = int(rng.choice(bins))
        for _ in range(int(rng.integers(1, 4))):
            extend_columns(d, d.A[:, j], d.c[j], 0.0, 1.0, "B")
            x0 = np.append(x0, 0.0)
    if nfix:
        # Fixed charge: y_k in [0, U_k], y_k <= U_k z_k, cost f_k z_k + g_k y_k, and a demand
        # row sum y >= D that the point meets.
        ys = []
        for _ in range(nfix):
            U = float(rng.integers(2, 9))
            extend_columns(d, np.zeros(len(d.b)), float(rng.integers(-3, 4)), 0.0, U, "C")
            y = d.n - 1
            extend_columns(d, np.zeros(len(d.b)), float(rng.integers(1, 12)), 0.0, 1.0, "B")
            z = d.n - 1
            row = np.zeros(d.n)
            row[y], row[z] = 1.0, -U
            add_row(d, row, "<", 0.0)
            yv = np.round(rng.uniform(0, U), 1)
            x0 = np.append(x0, [yv, 1.0 if yv > 0 else float(rng.integers(2))])
            ys.append((y, yv))
        row = np.zeros(d.n)
        for y, yv in ys:
            row[y] = 1.0
        add_row(d, row, ">", float(np.floor(sum(yv for _, yv in ys))))
        # Another use of the continuous columns against the integer ones.
        row = np.zeros(d.n)
        row[:n] = rng.integers(-2, 3, size=n) * (rng.random(n) < 0.5)
        for y, _ in ys:
            row[y] = float(rng.integers(-2, 3))
        if row.any():
            add_row(d, row, "<", float(row @ x0) + float(rng.integers(0, 3)))
    d.point = x0
    d.maximize = rng.random() < 0.3
    if d.maximize:
        d.c = -d.c
    return d


def gen_binpack(rng, big=False):
    """Items into identical bins: x_ib = 1 puts item i into bin b, y_b = 1 opens bin b; each item
    goes to one bin, a bin holds its capacity, and open bins cost. The bins are interchangeable."""
    items, nb = (int(rng.integers(2, 5)), int(rng.integers(2, 4))) if not big else \
        (int(rng.integers(4, 6)), 3)
    w = rng.integers(1, 8, size=items).astype(float)
    cap = float(max(w.max(), np.ceil(w.sum() / nb) + rng.integers(0, 3)))
    d = Data(items * nb + nb)
    d.lb[:], d.ub[:] = 0.0, 1.0
    d.vtype = ["B"] * d.n
    x = lambda i, b: i * nb + b
    y = lambda b: items * nb + b
    for i in range(items):
        row = np.zeros(d.n)
        for b in range(nb):
            row[x(i, b)] = 1.0
        add_row(d, row, "=", 1.0)
    for b in range(nb):
        row = np.zeros(d.n)
        for i in range(items):
            row[x(i, b)] = w[i]
        row[y(b)] = -cap
        add_row(d, row, "<", 0.0)
    d.c = np.zeros(d.n)
    for b in range(nb):
        d.c[y(b)] = float(rng.integers(1, 4)) if rng.random() < 0.3 else 1.0
    if rng.random() < 0.5:
        # The same cost on every bin keeps them interchangeable; a small cost on items may too.
        d.c[[y(b) for b in range(nb)]] = d.c[y(0)]
    d.maximize = False
    return d


def extend_columns(d, col, cost, lo, hi, vtype):
    d.n += 1
    d.A = np.hstack([d.A, np.asarray(col, float).reshape(-1, 1)]) if len(d.b) else \
        np.zeros((0, d.n))
    d.c = np.append(d.c, cost)
    d.Q = np.zeros((d.n, d.n))
    d.lb = np.append(d.lb, lo)
    d.ub = np.append(d.ub, hi)
    d.vtype.append(vtype)


# One non-default setting at a time (name, parameters); "start" and "pool" are handled by the
# case: a MIP start from a random point, and PoolSearchMode 2 with a random PoolSolutions.
MIP_SETTINGS = [
    ("pairvars", {"ZELV_PAR_PAIRVARS": 1}),
    ("pairvarcut0", {"ZELV_PAR_PAIRVARCUT": 0}),
    ("pairvarcut1", {"ZELV_PAR_PAIRVARCUT": 1}),
    ("pairvarcut2", {"ZELV_PAR_PAIRVARCUT": 2}),
    ("pairvars+cut2", {"ZELV_PAR_PAIRVARS": 1, "ZELV_PAR_PAIRVARCUT": 2}),
    ("cutlift1", {"ZELV_PAR_CUTLIFT": 1}),
    ("cutlift2", {"ZELV_PAR_CUTLIFT": 2}),
    ("adaptcons1", {"ZELV_PAR_ADAPTCONS": 1}),
    ("adaptcons2", {"ZELV_PAR_ADAPTCONS": 2}),
    ("adaptcons3", {"ZELV_PAR_ADAPTCONS": 3}),
    ("nodeprobe0", {"ZELV_PAR_NODEPROBE": 0}),
    ("nodeprobe1", {"ZELV_PAR_NODEPROBE": 1}),
    ("obbt0", {"OBBT": 0}),
    ("obbt1", {"OBBT": 1}),
    ("obbt2", {"OBBT": 2}),
    ("obbt3", {"OBBT": 3}),
    ("symmetry0", {"Symmetry": 0}),
    ("symmetry1", {"Symmetry": 1}),
    ("symmetry2", {"Symmetry": 2}),
    ("pipush0", {"ZELV_PAR_PIPUSH": 0}),
    ("pipush1", {"ZELV_PAR_PIPUSH": 1}),
    ("pipush50", {"ZELV_PAR_PIPUSH": 50}),
    ("threads1", {"Threads": 1}),
    ("threads3", {"Threads": 3}),
    ("presolve0", {"Presolve": 0}),
    ("presolve-1", {"Presolve": -1}),
    ("presolve2", {"Presolve": 2}),
    ("start", {}),
    ("pool", {}),
]
# Settings that make small models reach the tree, where most of the above act; used in mixes.
TREE_SETTINGS = [{"Cuts": 0}, {"Heuristics": 0.0}, {"Presolve": 0}, {"MIPFocus": 3},
                 {"Cuts": 3}]


def pick_settings(rng, mixed, tree=False):
    if not mixed:
        names = [MIP_SETTINGS[int(rng.integers(len(MIP_SETTINGS)))][0]]
    else:
        k = int(rng.integers(2, 7))
        names = [MIP_SETTINGS[i][0] for i in rng.choice(len(MIP_SETTINGS), size=k, replace=False)]
    params = {}
    table = dict(MIP_SETTINGS)
    for nm in names:
        params.update(table[nm])
    if mixed and rng.random() < 0.6:
        params.update(TREE_SETTINGS[int(rng.integers(len(TREE_SETTINGS)))])
    if tree:
        # No cuts and no heuristics: the root leaves the work to the tree.
        params.update({"Cuts": 0, "Heuristics": 0.0})
        if rng.random() < 0.5:
            params["Presolve"] = params.get("Presolve", 0)
    return names, params


def case_mipset(zp, env, d, rng, mixed=False, tree=False):
    """One seeded model under a setting (or a mix of them) that is not the default: status, the
    objective against enumeration, X feasible and integral, every pool solution feasible and no
    better than the optimum, and under PoolSearchMode 2 the pool's objectives the best ones."""
    ZLV = zp.ZLV
    names, params = pick_settings(rng, mixed, tree)
    pts, vals = enumerate_points(d)
    m, xs, rows, qrows = build(zp, env, d)
    m.setParam("MIPGap", 0.0)
    m.setParam("MIPGapAbs", 0.0)
    for k, v in params.items():
        m.setParam(k, v)
    k = 0
    if "pool" in names:
        k = int(rng.integers(1, 12))
        m.setParam("PoolSearchMode", 2)
        m.setParam("PoolSolutions", k)
    if "start" in names:
        # A start at the point the rows were built around (feasible), a random point of the box
        # (mostly infeasible), or a partial one.
        pt = getattr(d, "point", None)
        if pt is None or rng.random() < 0.4:
            pt = np.array([float(rng.integers(d.lb[j], d.ub[j] + 1)) for j in range(d.n)])
        for j in range(d.n):
            if rng.random() < 0.85:
                xs[j].Start = float(pt[j])
    m.optimize()
    tag = "[%s %s]" % ("+".join(names), params)
    faults = []
    ints = [j for j in range(d.n) if d.vtype[j] != "C"]

    def bad_point(x):
        return primal_violation(d, x) > FEAS_TOL or \
            (ints and np.abs(x[ints] - np.round(x[ints])).max() > 1e-5)

    if len(pts) == 0:
        if m.Status not in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD):
            faults.append("%s status %d for a model without integer points" % (tag, m.Status))
        m.dispose()
        return faults
    if m.Status != ZLV.OPTIMAL:
        faults.append("%s status %d, enumeration finds %d points" % (tag, m.Status, len(pts)))
        m.dispose()
        return faults
    best = vals.max() if d.maximize else vals.min()
    x = np.array(m.getAttr("X", xs))
    if bad_point(x):
        faults.append("%s X infeasible or fractional (violation %.2e): %s"
                      % (tag, primal_violation(d, x), x))
    if not close(m.ObjVal, best):
        faults.append("%s ObjVal %.9g, enumeration %.9g" % (tag, m.ObjVal, best))
    if not close(m.ObjVal, float(d.c @ x)):
        faults.append("%s ObjVal %.9g, objective at X %.9g" % (tag, m.ObjVal, float(d.c @ x)))
    cnt = m.SolCount
    got = []
    for s in range(cnt):
        m.setParam("SolutionNumber", s)
        xn = np.array(m.getAttr("Xn", xs))
        pv = m.PoolObjVal
        if bad_point(xn):
            faults.append("%s pool solution %d infeasible or fractional (violation %.2e): %s"
                          % (tag, s, primal_violation(d, xn), xn))
        if not close(pv, float(d.c @ xn)):
            faults.append("%s pool solution %d: PoolObjVal %.9g, objective at Xn %.9g"
                          % (tag, s, pv, float(d.c @ xn)))
        better = pv < best if not d.maximize else pv > best
        if better and not close(pv, best):
            faults.append("%s pool solution %d: PoolObjVal %.9g better than the optimum %.9g"
                          % (tag, s, pv, best))
        got.append(pv)
    if "pool" in names:
        order = np.argsort(-vals if d.maximize else vals, kind="stable")
        want = list(vals[order][:k])
        if ints == list(range(d.n)):
            # Pure integer: the pool is the k best points.
            if cnt != len(want):
                faults.append("%s PoolSolutions %d: SolCount %d, enumeration has %d points"
                              % (tag, k, cnt, len(pts)))
            n = min(len(got), len(want))
            if any(not close(g, w) for g, w in zip(got[:n], want[:n])):
                faults.append("%s PoolSolutions %d: pool objectives %s, the best are %s"
                              % (tag, k, got, want))
        else:
            # Continuous columns: two pool solutions may share their integer values (a start
            # with other continuous values), so only this holds: every integer point whose best
            # value beats the pool's worst entry (any point while the pool has room) is in it.
            full = cnt >= k and got
            for w in want:
                needed = not full or ((w > got[-1] if d.maximize else w < got[-1]) and
                                      not close(w, got[-1]))
                if needed and not any(close(g, w) for g in got):
                    faults.append("%s PoolSolutions %d: pool objectives %s miss %.9g of the "
                                  "best %s" % (tag, k, got, w, want))
                    break
            if cnt > k:
                faults.append("%s PoolSolutions %d: SolCount %d" % (tag, k, cnt))
    m.dispose()
    return faults


# ----------------------------------------------------------------------------------------------
# General constraints and SOS sets against enumeration

def pwl_value(xp, yp, x):
    """The piecewise-linear function through the points (x values increasing), continued along
    its first and last pieces."""
    xp, yp = np.asarray(xp, float), np.asarray(yp, float)
    k = np.clip(np.searchsorted(xp, x, side="right") - 1, 0, len(xp) - 2)
    return yp[k] + (x - xp[k]) * (yp[k + 1] - yp[k]) / (xp[k + 1] - xp[k])


def general_value(g, X):
    """The resultant column of a general constraint and its value at the points X (rows)."""
    kind = g[0]
    if kind in ("max", "min"):
        _, r, args, const = g
        vals = X[:, args]
        if const is not None:
            vals = np.hstack([vals, np.full((len(X), 1), float(const))])
        return r, vals.max(axis=1) if kind == "max" else vals.min(axis=1)
    if kind == "abs":
        return g[1], np.abs(X[:, g[2]])
    if kind in ("and", "or"):
        _, r, args = g
        on = X[:, args] > 0.5
        return r, (on.all(axis=1) if kind == "and" else on.any(axis=1)).astype(float)
    if kind == "pwl":
        _, xj, yj, xp, yp = g
        return yj, pwl_value(xp, yp, X[:, xj])
    return None, None


def indicator_holds(g, X, tol):
    _, z, val, row, sense, rhs = g
    act = X @ row
    t = tol * (1 + abs(rhs))
    ok = act <= rhs + t if sense == "<" else act >= rhs - t if sense == ">" else \
        np.abs(act - rhs) <= t
    return ok | (np.abs(X[:, z] - val) > 0.5)


def sos_holds(d, X, tol):
    """Type 1: at most one member nonzero; type 2: at most two, adjacent in weight order."""
    ok = np.ones(len(X), bool)
    for t, cols, wts in d.sos:
        order = [cols[i] for i in np.argsort(wts, kind="stable")]
        nz = np.abs(X[:, order]) > tol
        cnt = nz.sum(axis=1)
        if t == 1:
            ok &= cnt <= 1
        else:
            first = nz.argmax(axis=1)
            nxt = np.minimum(first + 1, len(order) - 1)
            adjacent = nz[np.arange(len(X)), nxt] | (cnt <= 1)
            ok &= (cnt <= 2) & adjacent
    return ok


def structure_faults(d, x, tol=1e-5):
    """What a point breaks of the general constraints and SOS sets."""
    bad = []
    X = x.reshape(1, -1)
    for g in d.gens:
        if g[0] == "ind":
            if not indicator_holds(g, X, tol)[0]:
                bad.append("indicator %s broken" % (g[:3],))
            continue
        r, v = general_value(g, X)
        if abs(x[r] - v[0]) > tol * (1 + abs(v[0])):
            bad.append("%s: x%d = %.9g, the function gives %.9g" % (g[0], r, x[r], v[0]))
    if d.sos and not sos_holds(d, X, tol)[0]:
        bad.append("SOS broken")
    return bad


def gen_genc(rng):
    """An integer model (gen_int) with general constraints of its columns: resultant columns
    r = max or min of columns (and a constant), r = |x|, r = and or or of binaries, y = a
    piecewise-linear function of x; rows and the objective use the resultants too; indicator
    rows are switched by binaries. Every resultant is a function of the base columns, so
    enumerating those finds the optimum. Resultant bounds sometimes cut the range of the
    function, and integer resultants of a fractional function cut more."""
    d = gen_int(rng, small=True)
    base = d.n
    while sum(d.vtype[j] == "B" for j in range(base)) < 2:
        j = int(rng.integers(base))
        d.lb[j], d.ub[j], d.vtype[j] = 0.0, 1.0, "B"
    bins = [j for j in range(base) if d.vtype[j] == "B"]
    box = np.array([[d.lb[j], d.ub[j]] for j in range(base)])
    for _ in range(int(rng.integers(1, 5))):
        kind = str(rng.choice(["max", "min", "abs", "and", "or", "ind", "pwl"]))
        if kind == "ind":
            z = int(rng.choice(bins))
            row = rng.integers(-4, 5, size=d.n).astype(float) * (rng.random(d.n) < 0.6)
            row[z] = 0.0
            if not row.any():
                continue
            p = np.array([float(rng.integers(d.lb[j], d.ub[j] + 1)) if j < base else 0.0
                          for j in range(d.n)])
            if d.n > base:
                for g in d.gens:
                    r, v = general_value(g, p.reshape(1, -1))
                    if r is not None:
                        p[r] = v[0]
            sense = str(rng.choice(["<", ">", "="], p=[0.45, 0.4, 0.15]))
            gap = float(rng.integers(0, 3)) * (sense != "=")
            rhs = float(row @ p) + (gap if sense == "<" else -gap)
            d.gens.append(("ind", z, int(rng.integers(2)), row, sense, rhs))
            continue
        if kind in ("and", "or"):
            args = [int(j) for j in rng.choice(bins, size=int(rng.integers(1, len(bins) + 1)),
                                                replace=False)]
            g = (kind, d.n, args)
            lo, hi, vt = 0.0, 1.0, "B"
        elif kind in ("max", "min"):
            args = [int(j) for j in rng.choice(base, size=int(rng.integers(1, min(base, 4) + 1)),
                                                replace=False)]
            const = float(rng.integers(-2, 3)) if rng.random() < 0.5 else None
            g = (kind, d.n, args, const)
            vt = "I" if rng.random() < 0.5 else "C"
        elif kind == "abs":
            g = (kind, d.n, int(rng.integers(base)))
            vt = "I" if rng.random() < 0.5 else "C"
        else:
            xj = int(rng.integers(base))
            k = int(rng.integers(2, 6))
            lo_x = d.lb[xj] - float(rng.integers(0, 2))
            hi_x = d.ub[xj] + float(rng.integers(0, 2))
            if rng.random() < 0.3:
                # Points inside the box: the function continues along its end pieces.
                lo_x, hi_x = d.lb[xj] + 0.5, max(d.lb[xj] + 1.0, d.ub[xj] - 0.5)
            xp = np.sort(rng.choice(np.arange(2 * lo_x, 2 * hi_x + 1), size=min(k, int(
                2 * (hi_x - lo_x)) + 1), replace=False)) / 2.0
            if len(xp) < 2:
                xp = np.array([lo_x, lo_x + 1.0])
            yp = rng.integers(-5, 6, size=len(xp)).astype(float)
            g = (kind, xj, d.n, list(xp), list(yp))
            vt = "C"
        # The function's range over the box points, then bounds that may cut it.
        corners = np.array(list(itertools.product(*[np.arange(lo_, hi_ + 1) for lo_, hi_ in box])),
                           float)
        full = np.hstack([corners, np.zeros((len(corners), d.n - base))])
        _, v = general_value(g, full)
        lo, hi = float(np.floor(v.min())), float(np.ceil(v.max()))
        if kind not in ("and", "or"):
            if rng.random() < 0.3:
                lo += float(rng.integers(0, 2))
            if rng.random() < 0.3:
                hi -= float(rng.integers(0, 2))
            if lo > hi:
                lo, hi = hi, lo
            if rng.random() < 0.2:
                lo, hi = -np.inf, np.inf
            if vt == "I" and not np.isfinite(lo):
                vt = "C"
        else:
            vt = "B"
        extend_columns(d, np.zeros(len(d.b)), float(rng.integers(-5, 6)), lo, hi, vt)
        for h in range(len(d.gens)):
            if d.gens[h][0] == "ind":
                _, z, val, row, sense, rhs = d.gens[h]
                d.gens[h] = ("ind", z, val, np.append(row, 0.0), sense, rhs)
        d.gens.append(g)
    # Rows over base and resultant columns through a box point of the base.
    if d.n > base:
        p = np.array([float(rng.integers(d.lb[j], d.ub[j] + 1)) for j in range(base)] +
                     [0.0] * (d.n - base))
        for g in d.gens:
            r, v = general_value(g, p.reshape(1, -1))
            if r is not None:
                p[r] = v[0]
        for _ in range(int(rng.integers(0, 3))):
            row = rng.integers(-3, 4, size=d.n).astype(float) * (rng.random(d.n) < 0.6)
            if not row[base:].any():
                row[int(rng.integers(base, d.n))] = 1.0
            sense = str(rng.choice(["<", ">"]))
            gap = float(rng.integers(0, 3))
            add_row(d, row, sense, float(row @ p) + (gap if sense == "<" else -gap))
    return d


def enumerate_general(d):
    """The points of the integer box of the base columns, the resultants set to their functions,
    that keep every row, bound, integrality, indicator and SOS set; with their objectives."""
    res = {general_value(g, np.zeros((1, d.n)))[0] for g in d.gens} - {None}
    base = [j for j in range(d.n) if j not in res]
    pts = np.array(list(itertools.product(*[np.arange(d.lb[j], d.ub[j] + 1) for j in base])),
                   float).reshape(-1, len(base))
    X = np.zeros((len(pts), d.n))
    X[:, base] = pts
    for g in d.gens:
        r, v = general_value(g, X)
        if r is not None:
            X[:, r] = v
    tol = 1e-9
    ok = np.ones(len(X), bool)
    act = X @ d.A.T if len(d.b) else np.zeros((len(X), 0))
    for i, s in enumerate(d.sense):
        t = tol * (1 + abs(d.b[i]))
        ok &= act[:, i] <= d.b[i] + t if s == "<" else act[:, i] >= d.b[i] - t if s == ">" \
            else np.abs(act[:, i] - d.b[i]) <= t
    for j in res:
        ok &= (X[:, j] >= d.lb[j] - tol) & (X[:, j] <= d.ub[j] + tol)
        if d.vtype[j] != "C":
            ok &= np.abs(X[:, j] - np.round(X[:, j])) <= tol
    for g in d.gens:
        if g[0] == "ind":
            ok &= indicator_holds(g, X, tol)
    if d.sos:
        ok &= sos_holds(d, X, tol)
    X = X[ok]
    return X, X @ d.c + np.einsum("ij,jk,ik->i", X, d.Q, X)


def gen_sos(rng):
    """An integer model (gen_int, with up to two continuous columns) with SOS sets of type 1
    and 2 over columns whose boxes hold 0, with distinct weights in a random order."""
    d = gen_int(rng, small=True, ncont=int(rng.integers(0, 3)))
    for _ in range(int(rng.integers(1, 3))):
        k = int(rng.integers(2, min(d.n, 5) + 1))
        cols = [int(j) for j in rng.choice(d.n, size=k, replace=False)]
        for j in cols:
            d.lb[j], d.ub[j] = min(d.lb[j], 0.0), max(d.ub[j], 0.0)
            if d.vtype[j] == "I" and (d.lb[j], d.ub[j]) == (0, 1):
                d.vtype[j] = "B"
        wts = rng.permutation(k) + 1.0
        if rng.random() < 0.3:
            wts = wts * 2.5
        d.sos.append((int(rng.integers(1, 3)), cols, list(wts)))
    return d


# What the translation of SOS sets reads (presolve's encodings and their big-M limits), and
# settings that keep the sets to the branching.
SOS_SETTINGS = {"PreSOS1Encoding": [0, 1, 2, 3], "PreSOS2Encoding": [0, 1, 2, 3],
                "PreSOS1BigM": [0.0, 10.0], "PreSOS2BigM": [0.0, 10.0], "Presolve": [0, 2],
                "Cuts": [0], "Heuristics": [0.0], "Threads": [1, 3]}


def case_structured(zp, env, d, rng, settings=None):
    """General constraints or SOS sets at default settings (or a random mix of settings):
    status and objective against enumeration, X keeping rows, bounds, integrality and every
    structure."""
    ZLV = zp.ZLV
    if d.gens:
        pts, vals = enumerate_general(d)
    else:
        pts, vals = enumerate_points(d, accept=lambda X: sos_holds(d, X, 1e-9))
    params = {"MIPGap": 0.0, "MIPGapAbs": 0.0}
    if settings:
        names = sorted(settings)
        for k in rng.choice(len(names), size=int(rng.integers(1, 4)), replace=False):
            vals_k = settings[names[k]]
            params[names[k]] = vals_k[int(rng.integers(len(vals_k)))]
    m, xs, rows, qrows = solve(zp, env, d, **params)
    faults = []
    x = enumerated_answer(ZLV, m, d, xs, pts, vals, faults)
    if x is not None:
        faults += structure_faults(d, x)
        if not close(m.ObjVal, objective(d, x), 1e-6, term_size(d, x)):
            faults.append("ObjVal %.9g, the objective at X %.9g" % (m.ObjVal, objective(d, x)))
    m.dispose()
    if settings and faults:
        tag = " ".join("%s %s" % kv for kv in sorted(params.items()) if kv[0][:6] != "MIPGap")
        faults = ["%s: %s" % (tag, f) for f in faults]
    return faults


# ----------------------------------------------------------------------------------------------
# File round trips

ROUNDTRIP_FORMATS = [".mps", ".lp", ".rew", ".rlp", ".mps.gz", ".lp.bz2"]
ROUNDTRIP_MODELS = [gen_lp, lambda r: gen_lp(r, big=True), gen_lpwild, gen_lpany,
                    lambda r: gen_int(r, small=False, ncont=int(r.integers(0, 3))), gen_qp,
                    lambda r: gen_lpwild(r, quadratic=True, decades=2), gen_qcp, gen_miqp,
                    gen_sos, gen_genc]


def gen_roundtrip(rng):
    d = ROUNDTRIP_MODELS[int(rng.integers(len(ROUNDTRIP_MODELS)))](rng)
    d.fmt = ROUNDTRIP_FORMATS[int(rng.integers(len(ROUNDTRIP_FORMATS)))]
    return d


def add_file_extras(zp, m, xs, rng):
    """What files must carry besides the generated data, each with some probability: an
    objective constant, a range row, values that need all their digits (1/3, 1/7, 1e-7 and
    large ones), semi-continuous and semi-integer columns."""
    ZLV = zp.ZLV
    if rng.random() < 0.4:
        m.ObjCon = float(rng.choice([1.0 / 3.0, -2.5e-7, 123456.789012345, -7.0]))
    if rng.random() < 0.4:
        k = int(rng.integers(1, min(len(xs), 3) + 1))
        sub = [xs[int(j)] for j in rng.choice(len(xs), size=k, replace=False)]
        lo = -float(rng.integers(0, 20)) / 7.0
        m.addRange(zp.LinExpr([1.0 / 3.0] * k, sub), lo, lo + float(rng.integers(0, 9)),
                   name="range0")
    if rng.random() < 0.3:
        j = int(rng.integers(len(xs)))
        row = zp.LinExpr([float(rng.choice([1e-7, 1.0 / 7.0, 98765.4321012345]))], [xs[j]])
        m.addLConstr(row, ZLV.LESS_EQUAL, float(rng.choice([1e-7, 1.0 / 3.0, 3e6 / 7.0])),
                     name="digits0")
    if rng.random() < 0.3:
        vt = ZLV.SEMICONT if rng.random() < 0.6 else ZLV.SEMIINT
        lo = float(rng.integers(1, 3))
        s = m.addVar(lb=lo, ub=lo + float(rng.integers(1, 4)), obj=float(rng.integers(-3, 4)),
                     vtype=vt, name="x%d" % len(xs))
        m.addLConstr(zp.LinExpr([1.0, 1.0], [s, xs[int(rng.integers(len(xs)))]]),
                     ZLV.LESS_EQUAL, 6.0, name="semi0")
    m.update()


def model_terms(m, index_of):
    """The model as comparable data, columns and rows by their original index: bounds, types,
    objective (linear and quadratic terms), rows, quadratic rows, SOS sets, general
    constraints."""
    vs, cs = m.getVars(), m.getConstrs()
    col = {v.VarName: index_of(v.VarName, "col", k) for k, v in enumerate(vs)}
    out = {"sense": m.ModelSense, "objcon": m.ObjCon}
    for k, v in enumerate(vs):
        out["col", col[v.VarName]] = (v.LB, v.UB, v.Obj, v.VType)
    obj = m.getObjective()
    if hasattr(obj, "getVar1"):
        for t in range(obj.size()):
            key = tuple(sorted((col[obj.getVar1(t).VarName], col[obj.getVar2(t).VarName])))
            out["q", key] = out.get(("q", key), 0.0) + obj.getCoeff(t)
    for k, c in enumerate(cs):
        r = index_of(c.ConstrName, "row", k)
        e = m.getRow(c)
        terms = {}
        for t in range(e.size()):
            j = col[e.getVar(t).VarName]
            terms[j] = terms.get(j, 0.0) + e.getCoeff(t)
        out["row", r] = (c.Sense, c.RHS, terms)
    for k, q in enumerate(m.getQConstrs()):
        e = m.getQCRow(q)
        terms = {}
        for t in range(e.size()):
            key = tuple(sorted((col[e.getVar1(t).VarName], col[e.getVar2(t).VarName])))
            terms[key] = terms.get(key, 0.0) + e.getCoeff(t)
        lin = e.getLinExpr()
        for t in range(lin.size()):
            j = col[lin.getVar(t).VarName]
            terms[j] = terms.get(j, 0.0) + lin.getCoeff(t)
        out["qrow", k] = (q.QCSense, q.QCRHS, terms)
    for k, s in enumerate(m.getSOSs()):
        t, mem, wts = m.getSOS(s)
        out["sos", k] = (t, sorted((col[v.VarName], w) for v, w in zip(mem, wts)))
    out["numgen"] = m.NumGenConstrs
    return out


def same_value(a, b):
    if isinstance(a, float) or isinstance(b, float):
        if np.isinf(a) or np.isinf(b) or abs(a) >= 1e30 or abs(b) >= 1e30:
            return a == b or (abs(a) >= 1e30 and abs(b) >= 1e30 and np.sign(a) == np.sign(b))
        return abs(a - b) <= 1e-12 * max(1.0, abs(a), abs(b))
    if isinstance(a, dict):
        keys = {k for k in set(a) | set(b) if a.get(k, 0.0) != 0.0 or b.get(k, 0.0) != 0.0}
        return all(same_value(a.get(k, 0.0), b.get(k, 0.0)) for k in keys)
    if isinstance(a, (tuple, list)):
        return len(a) == len(b) and all(same_value(x, y) for x, y in zip(a, b))
    return a == b


def case_roundtrip(zp, env, d, rng):
    """Write the model, read it back, and compare the data (all of it in the formats that keep
    names; the renaming formats by the column and row numbers in the new names) and the answers
    of both at default settings: status and objective."""
    import re
    import tempfile
    ZLV = zp.ZLV
    faults = []
    m, xs, rows, qrows = build(zp, env, d)
    add_file_extras(zp, m, xs, rng)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model" + d.fmt)
        m.write(path)
        m2 = zp.read(path, env)
    renamed = d.fmt.startswith((".rew", ".rlp"))

    def original(name, what, k):
        if not renamed:
            return name
        got = re.match(r"^[A-Za-z](\d+)", name)
        return int(got.group(1)) if got else name

    def own(name, what, k):
        return name if not renamed else k

    a, b = model_terms(m, own), model_terms(m2, original)
    for key in sorted(set(a) | set(b), key=str):
        if key not in a or key not in b:
            faults.append("%s: %s only in the %s model" % (d.fmt, key, "read" if key in b
                                                             else "written"))
        elif not same_value(a[key], b[key]):
            faults.append("%s: %s written %s, read %s" % (d.fmt, key, a[key], b[key]))
    if faults:
        m.dispose()
        m2.dispose()
        return faults[:4]
    def answers(presolve):
        out = []
        for model in (m, m2):
            model.setParam("MIPGap", 0.0)
            model.setParam("MIPGapAbs", 0.0)
            if presolve is not None:
                model.setParam("Presolve", presolve)
                model.reset()
            try:
                model.optimize()
            except zp.ZelvonError as e:
                out.append(("error %d" % e.errno, None))
                continue
            out.append((model.Status, model.ObjVal if model.Status == ZLV.OPTIMAL else None))
        return out

    (s1, v1), (s2, v2) = answers(None)
    if s1 != s2 and d.fmt.startswith((".lp", ".rlp")):
        # The LP format writes a number to within 1e-10 of its value (it is meant for reading
        # by people): a model whose boundedness rests on costs that cancel exactly may become
        # unbounded by that much, which presolve may see. Without presolve both must agree.
        (s1, v1), (s2, v2) = answers(0)
    m.dispose()
    m2.dispose()
    if s1 != s2:
        faults.append("%s: status %s, after the round trip %s" % (d.fmt, s1, s2))
    elif v1 is not None and not close(v1, v2, 1e-6):
        faults.append("%s: objective %.12g, after the round trip %.12g" % (d.fmt, v1, v2))
    return faults


def case_startfiles(zp, env, d, rng):
    """The files that carry an answer into a later solve: after a solve, a basis file (.bas)
    read into a fresh copy of the model must restart it at the same answer, and a start file
    (.mst) must set the Start of every column to the solved point."""
    import tempfile
    ZLV = zp.ZLV
    faults = []
    integer = any(t != "C" for t in d.vtype)
    m, xs, rows, qrows = solve(zp, env, d, MIPGap=0.0, MIPGapAbs=0.0)
    if m.Status != ZLV.OPTIMAL:
        m.dispose()
        return faults
    x = np.array(m.getAttr("X", xs))
    v = m.ObjVal
    with tempfile.TemporaryDirectory() as tmp:
        if integer:
            path = os.path.join(tmp, "start.mst")
            m.write(path)
            m2, xs2, _, _ = build(zp, env, d)
            m2.read(path)
            m2.update()
            # The file holds the integer columns of the solved point; the others stay undefined.
            start = np.array(m2.getAttr("Start", xs2))
            ints = [j for j in range(d.n) if d.vtype[j] != "C"]
            conts = [j for j in range(d.n) if d.vtype[j] == "C"]
            if np.abs(start[ints] - x[ints]).max() > 1e-9 * (1 + np.abs(x).max()) or \
                    (conts and (start[conts] != 1e101).any()):
                faults.append(".mst: Start %s, the solved point %s" % (list(start), list(x)))
            m2.optimize()
            if m2.Status != ZLV.OPTIMAL or not close(m2.ObjVal, v):
                faults.append(".mst: status %d objective %s after the start, %.9g before"
                              % (m2.Status, m2.ObjVal if m2.Status == ZLV.OPTIMAL else None, v))
        else:
            path = os.path.join(tmp, "basis.bas")
            try:
                m.write(path)
            except zp.ZelvonError as e:
                # A QP solved by the barrier ends without a basis; a model without rows has no
                # basis file (10013).
                if (e.errno == ZLV.ERROR_DATA_NOT_AVAILABLE and d.Q.any()) or \
                        (e.errno == 10013 and len(d.b) == 0):
                    m.dispose()
                    return faults
                raise
            m2, xs2, rows2, qrows2 = build(zp, env, d)
            m2.read(path)
            m2.optimize()
            if m2.Status != ZLV.OPTIMAL:
                faults.append(".bas: status %d from the basis of an optimal solve" % m2.Status)
            else:
                y, pi, rc, qcpi = read_solution(m2, xs2, rows2, qrows2)
                faults += kkt_faults(d, y, pi, rc, qcpi, ".bas")
                if not close(m2.ObjVal, v, size=term_size(d, x)):
                    faults.append(".bas: objective %.9g from the basis, %.9g before"
                                  % (m2.ObjVal, v))
        m2.dispose()
    m.dispose()
    return faults


# ----------------------------------------------------------------------------------------------
# The same model under the settings of the continuous and the integer solve

LP_SETTINGS = {
    "Presolve": [0, 1, 2], "Method": [0, 1, 2, 3, 4], "ScaleFlag": [0, 1, 2, 3],
    "Threads": [1, 3], "Crossover": [0, 1, 2, 3, 4], "Aggregate": [0, 2], "PreDual": [0, 1, 2],
    "DualReductions": [0], "NumericFocus": [1, 2, 3], "Quad": [0, 1],
    "SimplexPricing": [0, 1, 2, 3], "NormAdjust": [0, 1, 2, 3], "Sifting": [0, 1, 2],
    "BarHomogeneous": [0, 1], "BarOrder": [0, 1], "PreDepRow": [0, 1], "PrePasses": [1],
}
MIP_ONLY_SETTINGS = {"NodeMethod": [0, 1, 2], "Cuts": [0, 3], "Heuristics": [0.0, 1.0]}
SETTINGS_MODELS = [gen_lp, lambda r: gen_lp(r, big=True), gen_lpwild, gen_lpany, gen_qp,
                   lambda r: gen_qp(r, lowrank=True), lambda r: gen_int(r, small=False),
                   lambda r: gen_int(r, small=False, ncont=int(r.integers(1, 3)))]


def pick_lp_settings(rng, integer):
    table = dict(LP_SETTINGS, **(MIP_ONLY_SETTINGS if integer else {}))
    names = sorted(table)
    out = {}
    for k in rng.choice(len(names), size=int(rng.integers(1, 5)), replace=False):
        vals = table[names[k]]
        out[names[k]] = vals[int(rng.integers(len(vals)))]
    return out


def violation_worth(d, x, pi, rc):
    """What the violations of a point within the tolerances may be worth in objective: the
    point is optimal for rows and bounds moved by its violations, whose optimum differs from
    the model's by about the duals times the moves."""
    act = d.A @ x if len(d.b) else np.zeros(0)
    worth = 0.0
    for i, s in enumerate(d.sense):
        v = act[i] - d.b[i]
        worth += abs(pi[i]) * (max(v, 0) if s == "<" else max(-v, 0) if s == ">" else abs(v))
    for j in range(d.n):
        worth += abs(rc[j]) * max(d.lb[j] - x[j], x[j] - d.ub[j], 0.0)
    return worth


def settled(st, ZLV):
    """Infeasible-or-unbounded agrees with either of its answers."""
    return {ZLV.INF_OR_UNBD: {ZLV.INFEASIBLE, ZLV.UNBOUNDED, ZLV.INF_OR_UNBD},
            ZLV.INFEASIBLE: {ZLV.INFEASIBLE, ZLV.INF_OR_UNBD},
            ZLV.UNBOUNDED: {ZLV.UNBOUNDED, ZLV.INF_OR_UNBD}}.get(st, {st})


def case_settings(zp, env, d, rng):
    """The model at default settings and under three random mixes of settings: the statuses
    agree, every optimal answer carries its certificate (continuous models) or keeps rows,
    bounds and integrality (integer models), and the objectives agree; integer models are
    checked against enumeration too."""
    ZLV = zp.ZLV
    integer = any(t != "C" for t in d.vtype)
    faults, answers = [], []
    best = None
    if integer:
        pts, vals = enumerate_points(d)
        best = None if len(pts) == 0 else (vals.max() if d.maximize else vals.min())
    runs = [{}] + [pick_lp_settings(rng, integer) for _ in range(3)]
    for params in runs:
        tag = " ".join("%s %s" % kv for kv in sorted(params.items())) or "default"
        if integer:
            params = dict(params, MIPGap=0.0, MIPGapAbs=0.0)
        m, xs, rows, qrows = solve(zp, env, d, **params)
        st = m.Status
        if st == ZLV.OPTIMAL:
            if integer:
                x = np.array(m.getAttr("X", xs))
                ints = [j for j in range(d.n) if d.vtype[j] != "C"]
                if primal_violation(d, x) > FEAS_TOL or \
                        np.abs(x[ints] - np.round(x[ints])).max() > 1e-5:
                    faults.append("%s: X infeasible or fractional: %s" % (tag, x))
                duals = None
            else:
                x, pi, rc, qcpi = read_solution(m, xs, rows, qrows)
                faults += kkt_faults(d, x, pi, rc, qcpi, tag)
                duals = (x, pi, rc)
            answers.append((tag, st, m.ObjVal, term_size(d, x), duals))
        else:
            answers.append((tag, st, None, 0.0, None))
        m.dispose()
    if integer:
        want = ZLV.OPTIMAL if best is not None else ZLV.INFEASIBLE
        for tag, st, v, size, _ in answers:
            if st not in settled(want, ZLV):
                faults.append("%s: status %d, enumeration %s" % (tag, st, best))
            elif v is not None and not close(v, best):
                faults.append("%s: ObjVal %.9g, enumeration %.9g" % (tag, v, best))
        return faults
    tag0, st0, v0, s0, k0 = answers[0]
    for tag, st, v, size, k in answers[1:]:
        if st not in settled(st0, ZLV):
            faults.append("status %d at default, %d under %s" % (st0, st, tag))
        elif v is not None and v0 is not None:
            # Each point is within the tolerances; weighed by the other answer's duals its
            # violations bound how far below that answer's objective it may go.
            worth = violation_worth(d, k[0], *k0[1:]) + violation_worth(d, k0[0], *k[1:])
            if not close(v, v0, size=max(size, s0) + worth / 1e-6):
                faults.append("objective %.9g at default, %.9g under %s" % (v0, v, tag))
    return faults


# ----------------------------------------------------------------------------------------------
# Convex quadratic rows through the continuous and the integer solve

def with_binary(d):
    """The model with one more column, a binary in no row and without cost: the same optimum,
    but an integer model (solved by the integer search, by outer approximation under MIQCPMethod
    1)."""
    import copy
    e = copy.deepcopy(d)
    e.n = d.n + 1
    e.A = np.hstack([d.A, np.zeros((len(d.b), 1))])
    e.c = np.append(d.c, 0.0)
    e.Q = np.zeros((e.n, e.n))
    e.Q[:d.n, :d.n] = d.Q
    e.lb, e.ub = np.append(d.lb, 0.0), np.append(d.ub, 1.0)
    e.vtype = list(d.vtype) + ["B"]
    e.qrows = []
    for P, q, r in d.qrows:
        P2 = np.zeros((e.n, e.n))
        P2[:d.n, :d.n] = P
        e.qrows.append((P2, np.append(q, 0.0), r))
    return e


def case_qcproute(zp, env, d, rng):
    """A convex QCP solved by the barrier at a tight tolerance, and the same model made an
    integer one (with_binary) under the integer solve's routes to quadratic rows: default,
    MIQCPMethod 0 and 1, without presolve (so that the binary stays), and NonConvex 2. Every
    answer must be Optimal, keep the rows, and agree on the objective."""
    ZLV = zp.ZLV
    faults = []
    m, xs, rows, qrows = solve(zp, env, d, BarQCPConvTol=1e-9)
    if m.Status not in (ZLV.OPTIMAL, ZLV.SUBOPTIMAL):
        faults.append("barrier: status %d for a feasible bounded model" % m.Status)
        m.dispose()
        return faults
    ref = objective(d, np.array(m.getAttr("X", xs)))
    m.dispose()
    e = with_binary(d)
    runs = [("integer", {}), ("MIQCPMethod 0", {"MIQCPMethod": 0}),
            ("MIQCPMethod 1", {"MIQCPMethod": 1}), ("integer Presolve 0", {"Presolve": 0}),
            ("MIQCPMethod 1 Presolve 0", {"MIQCPMethod": 1, "Presolve": 0}),
            ("NonConvex 2", {"NonConvex": 2}), ("Presolve 0", {"Presolve": 0}),
            ("outer approximation", {"ZELV_PAR_SOCPOUTER": 1}),
            ("BarHomogeneous 1", {"BarHomogeneous": 1})]
    answered = 0
    for label, params in runs:
        model = e if label.startswith(("integer", "MIQCP")) else d
        try:
            m, xs, rows, qrows = solve(zp, env, model, **params)
        except zp.ZelvonError as err:
            if err.errno != ZLV.ERROR_NOT_SUPPORTED:
                raise
            continue
        answered += 1
        if m.Status != ZLV.OPTIMAL:
            faults.append("%s: status %d for a feasible bounded model" % (label, m.Status))
            m.dispose()
            continue
        x = np.array(m.getAttr("X", xs))
        if primal_violation(model, x) > SLACK * FEAS_TOL:
            faults.append("%s: primal violation %.2e" % (label, primal_violation(model, x)))
        v = objective(model, x)
        # The integer routes stop at a relative gap of MIPGap (1e-4) to their bound.
        if not close(v, ref, 2e-4, term_size(model, x)):
            faults.append("%s: objective %.9g, barrier %.9g" % (label, v, ref))
        if not close(m.ObjVal, v, 1e-6, term_size(model, x)):
            faults.append("%s: ObjVal %.9g, the objective at X %.9g" % (label, m.ObjVal, v))
        m.dispose()
    if not answered:
        raise zp.ZelvonError(ZLV.ERROR_NOT_SUPPORTED, "no second route answers")
    return faults


# ----------------------------------------------------------------------------------------------
# Derived models, feasibility relaxations and scenarios

def optimum_of(zp, m):
    """(status class, objective): 'opt' with ObjVal, 'none' for infeasible or unbounded."""
    ZLV = zp.ZLV
    if m.Status == ZLV.OPTIMAL:
        return "opt", m.ObjVal
    if m.Status in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD, ZLV.UNBOUNDED):
        return "none", None
    return "status %d" % m.Status, None


def case_derived(zp, env, d, rng):
    """The derived models of a solved model: the presolved model and (LP) the dual solve to the
    model's optimum, the relaxation of an integer model bounds it, the fixed model reaches it,
    and a model without objective is feasible exactly when the model is. A presolve that
    proves the model infeasible or unbounded raises error -1."""
    ZLV = zp.ZLV
    faults = []
    m, xs, rows, qrows = solve(zp, env, d)
    base, opt = optimum_of(zp, m)
    if base not in ("opt", "none"):
        m.dispose()
        return ["model: %s" % base]
    integer = any(t != "C" for t in d.vtype)
    sgn = -1.0 if d.maximize else 1.0

    def compare(what, sub):
        sub.setParam("OutputFlag", 0)
        sub.optimize()
        st, val = optimum_of(zp, sub)
        sub.dispose()
        if st != base or (val is not None and not close(val, opt)):
            faults.append("%s: %s %s, model %s %s" % (what, st, val, base, opt))

    try:
        compare("presolved model", m.presolve())
    except zp.ZelvonError as e:
        if e.errno != -1 or base != "none":
            faults.append("presolve: error %d %s, model %s" % (e.errno, e.message, base))
    if not integer and not d.Q.any() and not d.qrows:
        compare("dual model", m.dualize())
    sub = m.feasibility()
    sub.optimize()
    if (base == "opt" and sub.Status != ZLV.OPTIMAL) or \
            (m.Status == ZLV.INFEASIBLE and sub.Status not in (ZLV.INFEASIBLE, ZLV.INF_OR_UNBD)):
        faults.append("feasibility model: status %d, model %d" % (sub.Status, m.Status))
    sub.dispose()
    if integer:
        r = m.relax()
        r.optimize()
        if base == "opt" and r.Status == ZLV.OPTIMAL and sgn * r.ObjVal > sgn * opt + 1e-6 * (1 + abs(opt)):
            faults.append("relaxation %.9g above the optimum %.9g" % (r.ObjVal, opt))
        if base == "opt" and r.Status in (ZLV.INFEASIBLE,):
            faults.append("relaxation infeasible, model optimal")
        r.dispose()
        if base == "opt":
            compare("fixed model", m.fixed())
    m.dispose()
    return faults


def violation_model(zp, env, d, kind, skip=None, bound=None):
    """The least violation of d's rows, built here: each row gets a column up and one down in
    the directions its sense allows, costing the sum (kind 0) or the sum of squares (kind 1).
    skip leaves rows out (and relaxes none); bound keeps the penalty at most bound under d's
    own objective."""
    ZLV = zp.ZLV
    m = zp.Model(env=env)
    xs = [m.addVar(lb=d.lb[j] if np.isfinite(d.lb[j]) else -ZLV.INFINITY,
                   ub=d.ub[j] if np.isfinite(d.ub[j]) else ZLV.INFINITY,
                   vtype={"C": ZLV.CONTINUOUS, "B": ZLV.BINARY, "I": ZLV.INTEGER}[d.vtype[j]])
          for j in range(d.n)]
    pen = zp.QuadExpr() if kind == 1 else zp.LinExpr()
    for i in range(len(d.b)):
        if skip is not None and i in skip:
            continue
        nz = [j for j in range(d.n) if d.A[i, j] != 0]
        e = zp.LinExpr([d.A[i, j] for j in nz], [xs[j] for j in nz])
        if skip is None:
            for sign, senses in ((-1.0, "<="), (1.0, ">=")):
                if d.sense[i] in senses:
                    a = m.addVar()
                    e = e + sign * a
                    pen += a * a if kind == 1 else a
        m.addLConstr(e, {"<": ZLV.LESS_EQUAL, ">": ZLV.GREATER_EQUAL, "=": ZLV.EQUAL}[d.sense[i]],
                     d.b[i])
    if bound is not None:
        if kind == 1:
            m.addQConstr(pen <= bound)
        else:
            m.addConstr(pen <= bound)
        m.setObjective(quad_expr(zp, xs, d.Q, d.c), ZLV.MAXIMIZE if d.maximize else ZLV.MINIMIZE)
    else:
        m.setObjective(pen)
    m.optimize()
    r = (m.Status, m.ObjVal if m.SolCount else None)
    m.dispose()
    return r


def case_feasrelax(zp, env, d, rng):
    """The feasibility relaxation of an infeasible model over its rows: linear, quadratic or
    cardinality penalties, with or without the minimal-relaxation phase. Its optimum (or the
    value the call returns) is the least violation found by a model built here (kind 2: the
    fewest rows to drop, tried subset by subset); the point meets the bounds and violates the
    rows by that much; after the minimal relaxation the model's own objective is optimised
    under it (checked for linear penalties against the same model built here)."""
    ZLV = zp.ZLV
    integer = any(t != "C" for t in d.vtype)
    kind = int(rng.integers(3))
    if kind == 1 and integer:
        kind = 0
    minrelax = bool(rng.integers(2))
    m, xs, rows, qrows = build(zp, env, d)
    value = m.feasRelaxS(kind, minrelax, False, True)
    m.optimize()
    faults = []
    if kind == 2:
        ref = None
        for k in range(len(d.b) + 1):
            for sub in itertools.combinations(range(len(d.b)), k):
                if violation_model(zp, env, d, 0, skip=set(sub))[0] == ZLV.OPTIMAL:
                    ref = float(k)
                    break
            if ref is not None:
                break
    else:
        ref = violation_model(zp, env, d, kind)[1]
    if ref is None:
        m.dispose()
        return ["no reference relaxation"]
    got = value if minrelax else (m.ObjVal if m.Status == ZLV.OPTIMAL else None)
    if got is None or not close(got, ref, 1e-5):
        faults.append("relaxation value %s (status %d), least violation %.9g" % (got, m.Status, ref))
    if m.Status == ZLV.OPTIMAL:
        x = np.array(m.getAttr("X", xs))
        act = d.A @ x
        v = [max(act[i] - d.b[i], 0) if s == "<" else max(d.b[i] - act[i], 0) if s == ">"
             else abs(act[i] - d.b[i]) for i, s in enumerate(d.sense)]
        at = sum(v) if kind == 0 else sum(t * t for t in v) if kind == 1 else sum(t > 1e-6 for t in v)
        if not close(at, ref, 1e-5):
            faults.append("the point violates the rows by %.9g, least violation %.9g" % (at, ref))
        if max([max(d.lb[j] - x[j], 0) + max(x[j] - d.ub[j], 0) for j in range(d.n)]) > FEAS_TOL:
            faults.append("the point breaks a bound")
    if minrelax and kind == 0:
        st, val = violation_model(zp, env, d, 0, bound=ref * (1 + 1e-9) + 1e-9)
        same = st == m.Status or (st in (ZLV.INF_OR_UNBD, ZLV.UNBOUNDED) and
                                  m.Status in (ZLV.INF_OR_UNBD, ZLV.UNBOUNDED))
        if not same or (st == ZLV.OPTIMAL and not close(m.ObjVal, val, 1e-5)):
            faults.append("own objective under the least relaxation: status %d %s, built here %d %s"
                          % (m.Status, m.ObjVal if m.SolCount else None, st, val))
    m.dispose()
    return faults


def case_scenarios(zp, env, d, rng):
    """A model with one to three scenarios, each changing a few right-hand sides, bounds and
    costs: every scenario's objective value and solution (ScenNObjVal, ScenNX) match the
    scenario solved on its own (enumeration for integer models, a plain solve otherwise)."""
    ZLV = zp.ZLV
    integer = any(t != "C" for t in d.vtype)
    scen = []
    for _ in range(int(rng.integers(1, 4))):
        e = Data(d.n)
        e.__dict__.update({k: (v.copy() if hasattr(v, "copy") else v) for k, v in d.__dict__.items()})
        changes = []
        for _ in range(int(rng.integers(1, 4))):
            what = int(rng.integers(4))
            j = int(rng.integers(d.n))
            if what == 0 and len(e.b):
                i = int(rng.integers(len(e.b)))
                e.b[i] += float(rng.integers(-3, 4))
                changes.append(("rhs", i, e.b[i]))
            elif what == 1 and np.isfinite(e.lb[j]) and e.ub[j] > e.lb[j]:
                e.lb[j] += 1.0
                changes.append(("lb", j, e.lb[j]))
            elif what == 2 and np.isfinite(e.ub[j]) and e.ub[j] > e.lb[j]:
                e.ub[j] -= 1.0
                changes.append(("ub", j, e.ub[j]))
            elif what == 3:
                e.c[j] = float(rng.integers(-5, 6))
                changes.append(("obj", j, e.c[j]))
        scen.append((e, changes))
    m, xs, rows, qrows = build(zp, env, d)
    m.NumScenarios = len(scen)
    for k, (e, changes) in enumerate(scen):
        m.params.ScenarioNumber = k
        for what, i, v in changes:
            if what == "rhs":
                rows[i].ScenNRHS = v
            else:
                setattr(xs[i], {"lb": "ScenNLB", "ub": "ScenNUB", "obj": "ScenNObj"}[what], v)
    m.setParam("MIPGap", 0.0)
    m.setParam("MIPGapAbs", 0.0)
    m.optimize()
    faults = []
    refs, unbounded = [], False
    for e, _ in scen:
        if integer:
            pts, vals = enumerate_points(e)
            refs.append(None if len(pts) == 0 else float(vals.max() if e.maximize else vals.min()))
        else:
            r, _, _, _ = solve(zp, env, e)
            refs.append(r.ObjVal if r.Status == ZLV.OPTIMAL else None)
            unbounded |= r.Status in (ZLV.UNBOUNDED, ZLV.INF_OR_UNBD)
            r.dispose()
    # A scenario that is unbounded on its own makes the whole search unbounded: the other
    # scenarios then have no answer to compare.
    if unbounded and m.Status in (ZLV.UNBOUNDED, ZLV.INF_OR_UNBD):
        m.dispose()
        return faults
    for k, (e, changes) in enumerate(scen):
        ref = refs[k]
        m.params.ScenarioNumber = k
        got = m.ScenNObjVal
        got = None if abs(got) >= 1e100 else got
        if (ref is None) != (got is None) or (ref is not None and not close(got, ref)):
            faults.append("scenario %d %s (status %d): %s, on its own %s"
                          % (k, changes, m.Status, got, ref))
            continue
        if ref is not None:
            x = np.array(m.getAttr("ScenNX", xs))
            if primal_violation(e, x) > FEAS_TOL:
                faults.append("scenario %d: ScenNX breaks a row or bound" % k)
            elif not close(objective(e, x), ref):
                faults.append("scenario %d: objective at ScenNX %.9g, optimum %.9g"
                              % (k, objective(e, x), ref))
    m.dispose()
    return faults


# kind: (generator of the model, check of the answers)
CASES = {
    "lp": (gen_lp, case_lp),
    "lpbig": (lambda r: gen_lp(r, big=True), case_lp),
    "lpany": (gen_lpany, case_lpany),
    "lpwild": (gen_lpwild, case_lp),
    "qpwildlp": (lambda r: gen_lpwild(r, quadratic=True), case_qp),
    "qpscaled": (lambda r: gen_lpwild(r, quadratic=True, decades=2), case_qp),
    "qp": (gen_qp, case_qp),
    "qplowrank": (lambda r: gen_qp(r, lowrank=True), case_qp),
    "qpbig": (lambda r: gen_qp(r, big=True), case_qp),
    "qpbiglowrank": (lambda r: gen_qp(r, lowrank=True, big=True), case_qp),
    "qpwild": (lambda r: gen_qp(r, lowrank=bool(r.integers(2)), big=True, wild=True), case_qp),
    "qpbarlimit": (gen_qp, case_qpbarlimit),
    "barlimitmix": (lambda r: [gen_qp, lambda q: gen_qp(q, big=True), gen_qcp, gen_lp,
                               lambda q: gen_qp(q, lowrank=True)][int(r.integers(5))](r),
                    case_qpbarlimit),
    "qcp": (gen_qcp, case_qcp),
    "mip": (lambda r: gen_int(r, small=False), case_mip),
    "mipbig": (lambda r: gen_int(r, small=False, big=True), case_mip),
    "mipmixed": (lambda r: gen_int(r, small=False, ncont=int(r.integers(1, 3))), case_mip),
    "miqp": (gen_miqp, case_miqp),
    "miqpbig": (lambda r: gen_miqp(r, big=True), case_miqp),
    "miqpmixed": (lambda r: gen_miqp(r, big=bool(r.integers(4) == 0), ncont=int(r.integers(1, 3))),
                  lambda zp, env, d, r: case_miqp(zp, env, d, r,
                                                  MIQP_SETTINGS if r.integers(2) else None)),
    "miqpset": (lambda r: gen_miqp(r, big=bool(r.integers(2))),
                lambda zp, env, d, r: case_miqp(zp, env, d, r, MIQP_SETTINGS)),
    "pool": (lambda r: gen_int(r, small=True), case_pool),
    "poolbig": (lambda r: gen_int(r, small=True, big=True), case_pool),
    "poolties": (lambda r: gen_int(r, small=True, big=bool(r.integers(2)), ties=True), case_pool),
    "iis": (gen_infeasible, case_iis),
    "iisbig": (lambda r: gen_infeasible(r, big=True), case_iis),
    "iismip": (lambda r: gen_infeasible(r, integer=True), case_iis),
    "iishuge": (lambda r: gen_infeasible(r, huge=True), case_iis),
    "mipset": (gen_mipfeat, case_mipset),
    "mipsetmix": (gen_mipfeat, lambda zp, env, d, r: case_mipset(zp, env, d, r, mixed=True)),
    "mipsettree": (lambda r: gen_mipfeat(r, big=True),
                   lambda zp, env, d, r: case_mipset(zp, env, d, r, mixed=bool(r.integers(2)),
                                                     tree=True)),
    "genc": (gen_genc, case_structured),
    "sos": (gen_sos, case_structured),
    "sosset": (gen_sos, lambda zp, env, d, r: case_structured(zp, env, d, r, SOS_SETTINGS)),
    "roundtrip": (gen_roundtrip, case_roundtrip),
    "startfiles": (lambda r: [gen_lp, lambda q: gen_lp(q, big=True), gen_lpwild,
                              lambda q: gen_int(q, small=False, ncont=int(q.integers(0, 3))),
                              gen_qp][int(r.integers(5))](r), case_startfiles),
    "settings": (lambda r: SETTINGS_MODELS[int(r.integers(len(SETTINGS_MODELS)))](r),
                 case_settings),
    "qcproute": (gen_qcp, case_qcproute),
    "derived": (lambda r: [gen_lp, gen_lpany, lambda q: gen_int(q, small=False, ncont=int(q.integers(0, 3))),
                           gen_qp, gen_miqp][int(r.integers(5))](r), case_derived),
    "feasrelax": (lambda r: gen_infeasible(r, integer=bool(r.integers(2)), big=bool(r.integers(4) == 0)),
                  case_feasrelax),
    "scenarios": (lambda r: gen_int(r, small=True, ncont=int(r.integers(0, 2))) if r.integers(2)
                  else gen_lp(r), case_scenarios),
}
KINDS = list(CASES)


def rng_for(kind, seed):
    return np.random.default_rng([zlib.crc32(kind.encode()), seed])


# ----------------------------------------------------------------------------------------------
# Driver

def worker(kind, first, count):
    import zelvonpy as zp
    env = new_env(zp)
    for seed in range(first, first + count):
        print("START %d" % seed, flush=True)
        try:
            gen, check = CASES[kind]
            rng = rng_for(kind, seed)
            faults = check(zp, env, gen(rng), rng)
        except zp.ZelvonError as e:
            if e.errno == zp.ZLV.ERROR_NOT_SUPPORTED:
                # A part of the model that this build cannot solve: counted apart, not a fault.
                print("SKIP %d %s" % (seed, e.message), flush=True)
                continue
            faults = ["error %s" % e]
        text = " | ".join(faults).replace("\n", " ")
        print(("OK %d" % seed) if not faults else ("FAIL %d %s" % (seed, text)), flush=True)


def show(kind, seed):
    import zelvonpy as zp
    env = new_env(zp)
    d = CASES[kind][0](rng_for(kind, seed))
    m, _, _, _ = build(zp, env, d)
    path = "/tmp/solvecheck-%s-%d.lp" % (kind, seed)
    m.write(path)
    print(open(path).read())


def drive(kind, first, count):
    """Run the seeds of one kind in a child; restart it after a hang or crash."""
    fails, skips = 0, {}
    seed, end = first, first + count
    while seed < end:
        p = subprocess.Popen([sys.executable, __file__, "--worker", kind, str(seed),
                              str(end - seed)], stdout=subprocess.PIPE, text=True)
        current, deadline = None, time.time() + CASE_SECONDS
        while True:
            r, _, _ = select.select([p.stdout], [], [], max(0.1, deadline - time.time()))
            if not r:
                if time.time() < deadline:
                    continue
                p.kill()
                p.wait()
                current = seed if current is None else current
                print("FAIL %s %d: no answer within %gs" % (kind, current, CASE_SECONDS))
                print("  reproduce: PYTHONPATH=build/python /usr/bin/python3 %s %s %d 1"
                      % (os.path.relpath(__file__), kind, current))
                fails += 1
                seed = current + 1
                break
            line = p.stdout.readline()
            if not line:
                p.wait()
                if current is not None:
                    print("FAIL %s %d: the process ended with %d" % (kind, current, p.returncode))
                    print("  reproduce: PYTHONPATH=build/python /usr/bin/python3 %s %s %d 1"
                          % (os.path.relpath(__file__), kind, current))
                    fails += 1
                    seed = current + 1
                else:
                    seed = end
                break
            word, num, *rest = line.rstrip("\n").split(" ", 2)
            if word == "START":
                current, deadline = int(num), time.time() + CASE_SECONDS
            else:
                if word == "SKIP":
                    skips[rest[0] if rest else ""] = skips.get(rest[0] if rest else "", 0) + 1
                if word == "FAIL":
                    fails += 1
                    print("FAIL %s %s: %s" % (kind, num, rest[0] if rest else ""))
                    print("  reproduce: PYTHONPATH=build/python /usr/bin/python3 %s %s %s 1"
                          % (os.path.relpath(__file__), kind, num))
                current, deadline = None, time.time() + CASE_SECONDS
                seed = int(num) + 1
                if int(num) == end - 1:
                    seed = end
        sys.stdout.flush()
    for why, k in sorted(skips.items()):
        print("%s: %d seeds skipped: %s" % (kind, k, why))
    print("%s: %d of %d seeds failed" % (kind, fails, count))
    return fails


def main(argv):
    if len(argv) >= 4 and argv[0] == "--worker":
        worker(argv[1], int(argv[2]), int(argv[3]))
        return 0
    if len(argv) >= 3 and argv[0] == "--show":
        show(argv[1], int(argv[2]))
        return 0
    if not argv:
        print(__doc__)
        return 2
    kind = argv[0]
    first = int(argv[1]) if len(argv) > 1 else 0
    count = int(argv[2]) if len(argv) > 2 else 100
    kinds = KINDS if kind == "all" else [kind]
    total = sum(drive(k, first, count) for k in kinds)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

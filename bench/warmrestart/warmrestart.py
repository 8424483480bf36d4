#!/usr/bin/env python3
"""Seeded warm-restart check through zelvonpy.

Each case builds a small LP, QP or MIP, solves it, then applies a random sequence of changes
(coefficients, bounds, objective, right-hand sides, senses, rows and columns added and removed,
variable types, quadratic terms, the model sense), re-solving after every batch. Each re-solve is
compared with a fresh model built from the case's own description of the changed model: the same
status, the same optimal objective, and a solution that satisfies the description's bounds, rows
and integrality. The first disagreement of a case is printed with the change history that led to
it, as a reproducer.

    warmrestart.py [--cases N] [--seed S] [--steps K] [--kinds lp,qp,mip] [--file-roundtrip]

Run with the package built into the build tree, e.g.
    PYTHONPATH=build/python /usr/bin/python3 bench/warmrestart/warmrestart.py --cases 2000
"""

import argparse
import os
import random
import sys
import tempfile

import zelvonpy as zp
from zelvonpy import ZLV

FEASTOL = 1e-6
INTTOL = 1e-5
NO_OPTIMUM = {ZLV.INFEASIBLE, ZLV.INF_OR_UNBD, ZLV.UNBOUNDED}


class Desc:
    """A model held as plain data: columns, rows, a convex quadratic objective."""

    def __init__(self):
        self.lb, self.ub, self.obj, self.vtype = [], [], [], []
        self.rows = []  # [dict col -> coef, sense, rhs]
        self.q = {}  # (i, j) with i <= j -> coefficient of x_i x_j
        self.sense = ZLV.MINIMIZE
        self.objcon = 0.0

    def copy(self):
        d = Desc()
        d.lb, d.ub, d.obj, d.vtype = list(self.lb), list(self.ub), list(self.obj), list(self.vtype)
        d.rows = [[dict(r[0]), r[1], r[2]] for r in self.rows]
        d.q = dict(self.q)
        d.sense = self.sense
        d.objcon = self.objcon
        return d

    @property
    def n(self):
        return len(self.lb)

    def delcol(self, j):
        for seq in (self.lb, self.ub, self.obj, self.vtype):
            del seq[j]
        for r in self.rows:
            r[0] = {(c if c < j else c - 1): v for c, v in r[0].items() if c != j}
        self.q = {((a if a < j else a - 1), (b if b < j else b - 1)): v
                  for (a, b), v in self.q.items() if a != j and b != j}

    def objective(self, x):
        val = self.objcon + sum(c * xi for c, xi in zip(self.obj, x))
        val += sum(v * x[a] * x[b] for (a, b), v in self.q.items())
        return val


def build(desc, env):
    m = zp.Model("fresh", env=env)
    xs = [m.addVar(lb=desc.lb[j], ub=desc.ub[j], obj=desc.obj[j], vtype=desc.vtype[j])
          for j in range(desc.n)]
    for coefs, sense, rhs in desc.rows:
        expr = zp.LinExpr([v for v in coefs.values()], [xs[c] for c in coefs])
        m.addLConstr(expr, sense, rhs)
    m.ObjCon = desc.objcon
    m.ModelSense = desc.sense
    if desc.q:
        qe = zp.QuadExpr()
        for (a, b), v in desc.q.items():
            qe.add(xs[a] * xs[b], v)
        m.addQPTerms(qe)
    if "I" in desc.vtype:
        m.Params.MIPGap = 0
    m.update()
    return m


def random_model(rng, kind):
    d = Desc()
    n = rng.randint(2, 8)
    mrows = rng.randint(1, 7)
    for _ in range(n):
        lo = rng.choice([0.0, 0.0, -2.0, -5.0])
        d.lb.append(lo)
        d.ub.append(lo + rng.choice([1.0, 2.0, 4.0, 10.0]))
        d.obj.append(float(rng.randint(-6, 6)))
        d.vtype.append("I" if kind == "mip" and rng.random() < 0.6 else "C")
    # Rows that a point inside the box satisfies with some slack.
    point = [rng.uniform(d.lb[j], d.ub[j]) for j in range(n)]
    for _ in range(mrows):
        d.rows.append(random_row(rng, d, point))
    if kind == "qp":
        for _ in range(rng.randint(1, 3)):
            add_psd_term(rng, d, d.q)
    return d


def random_row(rng, d, point=None):
    if point is None:
        point = [rng.uniform(d.lb[j], d.ub[j]) for j in range(d.n)]
    coefs = {}
    for j in range(d.n):
        if rng.random() < 0.5:
            coefs[j] = float(rng.choice([-3, -2, -1, 1, 1, 2, 3, 5]))
    act = sum(v * point[c] for c, v in coefs.items())
    sense = rng.choice(["<", "<", ">", "="])
    if sense == "<":
        rhs = round(act + rng.uniform(0, 3), 2)
    elif sense == ">":
        rhs = round(act - rng.uniform(0, 3), 2)
    else:
        rhs = round(act, 2) if d.vtype.count("I") == 0 else round(act)
    return [coefs, sense, rhs]


def add_psd_term(rng, d, q):
    """Adds w (x_a - x_b)^2 or w x_a^2 (w > 0), which keeps the objective convex."""
    a = rng.randrange(d.n)
    b = rng.randrange(d.n)
    w = float(rng.choice([0.5, 1.0, 2.0]))
    terms = {}
    if a == b:
        terms[(a, a)] = w
    else:
        lo, hi = min(a, b), max(a, b)
        terms = {(a, a): w, (b, b): w, (lo, hi): -2.0 * w}
    for key, v in terms.items():
        q[key] = q.get(key, 0.0) + v
        if q[key] == 0.0:
            del q[key]
    return terms


class Case:
    def __init__(self, rng, kind, env, roundtrip):
        self.rng = rng
        self.kind = kind
        self.env = env
        self.roundtrip = roundtrip
        self.desc = random_model(rng, kind)
        self.model = build(self.desc, env)
        self.vars = self.model.getVars()
        self.constrs = self.model.getConstrs()
        self.history = []

    # Each change applies to both the model and the description; returns a short text.
    def change(self):
        rng, d, m = self.rng, self.desc, self.model
        kinds = ["coef", "coef", "lb", "ub", "obj", "rhs", "sense", "addrow", "delrow",
                 "addcol", "delcol", "objcon"]
        if self.kind == "mip":
            kinds.append("vtype")
        if self.kind == "qp":
            kinds += ["qterm", "qterm"]
        if self.kind != "qp":
            kinds.append("modelsense")
        what = rng.choice(kinds)
        n = d.n
        if what == "coef" and self.constrs and n > 0:
            i = rng.randrange(len(self.constrs))
            j = rng.randrange(n)
            v = float(rng.choice([0, 0, -2, -1, 1, 2, 3]))
            m.chgCoeff(self.constrs[i], self.vars[j], v)
            if v == 0.0:
                d.rows[i][0].pop(j, None)
            else:
                d.rows[i][0][j] = v
            return "chgCoeff(c%d, x%d, %g)" % (i, j, v)
        if what in ("lb", "ub") and n > 0:
            j = rng.randrange(n)
            if what == "lb":
                v = float(rng.choice([-ZLV.INFINITY, -3, -1, 0, 0, 1])) \
                    if d.vtype[j] == "C" else float(rng.choice([-2, 0, 1]))
                v = min(v, d.ub[j]) if v > -ZLV.INFINITY else v
                self.vars[j].LB = v
                d.lb[j] = v
            else:
                v = float(rng.choice([0, 1, 2, 5, 10]))
                v = max(v, d.lb[j]) if d.lb[j] > -ZLV.INFINITY else v
                self.vars[j].UB = v
                d.ub[j] = v
            return "x%d.%s = %g" % (j, what.upper(), v)
        if what == "obj" and n > 0:
            j = rng.randrange(n)
            v = float(rng.randint(-6, 6))
            self.vars[j].Obj = v
            d.obj[j] = v
            return "x%d.Obj = %g" % (j, v)
        if what == "rhs" and self.constrs:
            i = rng.randrange(len(self.constrs))
            v = d.rows[i][2] + float(rng.choice([-2, -1, 1, 2]))
            self.constrs[i].RHS = v
            d.rows[i][2] = v
            return "c%d.RHS = %g" % (i, v)
        if what == "sense" and self.constrs:
            i = rng.randrange(len(self.constrs))
            s = rng.choice(["<", ">", "="])
            self.constrs[i].Sense = s
            d.rows[i][1] = s
            return "c%d.Sense = %s" % (i, s)
        if what == "addrow" and n > 0:
            coefs, sense, rhs = random_row(rng, d)
            expr = zp.LinExpr(list(coefs.values()), [self.vars[c] for c in coefs])
            c = m.addLConstr(expr, sense, rhs)
            self.constrs.append(c)
            d.rows.append([coefs, sense, rhs])
            return "addLConstr(%s %s %g)" % (coefs, sense, rhs)
        if what == "delrow" and len(self.constrs) > 1:
            i = rng.randrange(len(self.constrs))
            m.remove(self.constrs[i])
            del self.constrs[i]
            del d.rows[i]
            return "remove(c%d)" % i
        if what == "addcol":
            lo = float(rng.choice([0, -1]))
            ub = lo + float(rng.choice([1, 3]))
            obj = float(rng.randint(-5, 5))
            vt = "I" if self.kind == "mip" and rng.random() < 0.5 else "C"
            col = {}
            for i in range(len(self.constrs)):
                if rng.random() < 0.5:
                    col[i] = float(rng.choice([-2, -1, 1, 2]))
            column = zp.Column(list(col.values()), [self.constrs[i] for i in col])
            x = m.addVar(lb=lo, ub=ub, obj=obj, vtype=vt, column=column)
            self.vars.append(x)
            d.lb.append(lo)
            d.ub.append(ub)
            d.obj.append(obj)
            d.vtype.append(vt)
            for i, v in col.items():
                d.rows[i][0][d.n - 1] = v
            return "addVar(%g, %g, obj=%g, %s, col=%s)" % (lo, ub, obj, vt, col)
        if what == "delcol" and n > 1:
            j = rng.randrange(n)
            m.remove(self.vars[j])
            del self.vars[j]
            d.delcol(j)
            return "remove(x%d)" % j
        if what == "vtype" and n > 0:
            j = rng.randrange(n)
            vt = "C" if d.vtype[j] == "I" else "I"
            self.vars[j].VType = vt
            d.vtype[j] = vt
            return "x%d.VType = %s" % (j, vt)
        if what == "qterm" and n > 0:
            terms = add_psd_term(rng, d, {})
            qe = zp.QuadExpr()
            for (a, b), v in terms.items():
                qe.add(self.vars[a] * self.vars[b], v)
            m.addQPTerms(qe)
            for key, v in terms.items():
                d.q[key] = d.q.get(key, 0.0) + v
                if d.q[key] == 0.0:
                    del d.q[key]
            return "addQPTerms(%s)" % terms
        if what == "modelsense":
            s = -d.sense
            m.ModelSense = s
            d.sense = s
            return "ModelSense = %d" % s
        if what == "objcon":
            v = float(rng.randint(-3, 3))
            m.ObjCon = v
            d.objcon = v
            return "ObjCon = %g" % v
        return None

    def fresh(self):
        if not self.roundtrip:
            return build(self.desc, self.env)
        fd, path = tempfile.mkstemp(suffix=".mps")
        os.close(fd)
        try:
            self.model.write(path)
            return zp.read(path, env=self.env)
        finally:
            os.unlink(path)

    def check(self):
        """None when the re-solve agrees with a fresh model, else the disagreement."""
        m = self.model
        m.Params.Method = self.rng.choice([-1, 0, 1, 1])
        m.optimize()
        f = build(self.desc, self.env)
        try:
            f.optimize()
            if self.roundtrip:
                g = self.fresh()
                g.optimize()
                if g.Status != f.Status or (f.Status == ZLV.OPTIMAL and
                                            abs(g.ObjVal - f.ObjVal) > 1e-6 * (1 + abs(f.ObjVal))):
                    return "file round trip: status %d obj %s vs fresh %d %s" % (
                        g.Status, getattr(g, "ObjVal", None), f.Status, f.ObjVal)
                g.dispose()
            return self.compare(m, f)
        finally:
            f.dispose()

    def compare(self, m, f):
        d = self.desc
        same = m.Status == f.Status or (m.Status in NO_OPTIMUM and f.Status in NO_OPTIMUM)
        if not same:
            return "status %d, fresh model %d" % (m.Status, f.Status)
        if f.Status != ZLV.OPTIMAL:
            return None
        tol = 1e-6 * (1 + abs(f.ObjVal)) if self.kind != "qp" else 1e-5 * (1 + abs(f.ObjVal))
        if abs(m.ObjVal - f.ObjVal) > tol:
            return "objective %.10g, fresh model %.10g" % (m.ObjVal, f.ObjVal)
        if m.NumVars != d.n or m.NumConstrs != len(d.rows):
            return "size %dx%d, description %dx%d" % (m.NumConstrs, m.NumVars, len(d.rows), d.n)
        x = m.getAttr("X", self.vars)
        for j in range(d.n):
            if x[j] < d.lb[j] - FEASTOL or x[j] > d.ub[j] + FEASTOL:
                return "x%d = %g outside [%g, %g]" % (j, x[j], d.lb[j], d.ub[j])
            if d.vtype[j] == "I" and abs(x[j] - round(x[j])) > INTTOL:
                return "x%d = %g not integral" % (j, x[j])
        for i, (coefs, sense, rhs) in enumerate(d.rows):
            act = sum(v * x[c] for c, v in coefs.items())
            if (sense != ">" and act > rhs + FEASTOL) or (sense != "<" and act < rhs - FEASTOL):
                return "row c%d: activity %g %s %g" % (i, act, sense, rhs)
        if abs(d.objective(x) - m.ObjVal) > tol:
            return "ObjVal %.10g but the solution's objective is %.10g" % (
                m.ObjVal, d.objective(x))
        return None


def run(args):
    env = zp.Env(params={"OutputFlag": 0})
    kinds = args.kinds.split(",")
    failures = 0
    for case in range(args.cases):
        seed = args.seed * 1000003 + case
        rng = random.Random(seed)
        kind = kinds[case % len(kinds)]
        c = Case(rng, kind, env, args.file_roundtrip)
        problem = None
        try:
            c.model.optimize()
            for step in range(args.steps):
                batch = []
                for _ in range(rng.randint(1, 3)):
                    text = c.change()
                    if text is not None:
                        batch.append(text)
                        # A removal renumbers; later changes of the batch refer to the new
                        # numbers only after an update.
                        if text.startswith("remove") or text.startswith("add"):
                            c.model.update()
                c.history.append(batch)
                problem = c.check()
                if problem is not None:
                    break
        except zp.ZelvonError as e:
            problem = "ZelvonError %d: %s" % (e.errno, e.message)
        if problem is not None:
            failures += 1
            print("case %d (seed %d, %s): %s" % (case, seed, kind, problem))
            for k, batch in enumerate(c.history):
                print("  step %d: %s" % (k, "; ".join(batch)))
            sys.stdout.flush()
        c.model.dispose()
    env.dispose()
    print("%d cases, %d disagreements" % (args.cases, failures))
    return 1 if failures else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--cases", type=int, default=300)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--steps", type=int, default=8)
    p.add_argument("--kinds", default="lp,qp,mip")
    p.add_argument("--file-roundtrip", action="store_true",
                   help="also compare with the changed model written to MPS and read back")
    sys.exit(run(p.parse_args()))


if __name__ == "__main__":
    main()

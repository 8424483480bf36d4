"""The bundled product-mix model built and solved with zelvonpy.

max 3x + 5y subject to x <= 4, 2y <= 12, 3x + 2y <= 18 (the model of examples/example.lp).
Run with PYTHONPATH=build/python /usr/bin/python3 examples/example.py [model file]: with a file
argument it reads that model instead of building one.
"""

import sys

import zelvonpy as zp
from zelvonpy import ZLV


def build(env):
    m = zp.Model("example", env=env)
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.setObjective(3 * x + 5 * y, ZLV.MAXIMIZE)
    m.addConstr(x <= 4, "plant1")
    m.addConstr(2 * y <= 12, "plant2")
    m.addConstr(3 * x + 2 * y <= 18, "plant3")
    return m


def main(argv):
    env = zp.Env(params={"OutputFlag": 0})
    try:
        m = zp.read(argv[1], env=env) if len(argv) > 1 else build(env)
        with m:
            m.optimize()
            print("%s: status %d" % (m.ModelName, m.Status), end="")
            if m.Status != ZLV.OPTIMAL:
                print()
                return 1
            print(", objective %.10g" % m.ObjVal)
            for v in m.getVars():
                print("  %s = %.10g" % (v.VarName, v.X + 0.0))
            for c in m.getConstrs():
                print("  %s: slack %.10g, dual %.10g" % (c.ConstrName, c.Slack + 0.0, c.Pi + 0.0))
        return 0
    except zp.ZelvonError as e:
        print("Error %d: %s" % (e.errno, e), file=sys.stderr)
        return 1
    finally:
        env.dispose()


if __name__ == "__main__":
    sys.exit(main(sys.argv))

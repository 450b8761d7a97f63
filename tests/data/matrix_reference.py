#!/usr/bin/env python3
"""Reference figures for matrix_test.cpp, computed in exact rational
arithmetic (square roots in 40-digit decimals): inverses by Gauss-Jordan
elimination, regressions by the normal equations of ordinary least squares
(coefficients, residual variance, standard errors from the inverse of X'X,
R squared as (b.X'y - (sum y)^2/n) / SST, which is 1 - SSE/SST with a constant as in Gnumeric's LINEST and numpy's lstsq)."""
from decimal import Decimal, getcontext
from fractions import Fraction as F

getcontext().prec = 40


def inverse(a):
    n = len(a)
    m = [[F(v) for v in row] + [F(int(i == j)) for j in range(n)] for i, row in enumerate(a)]
    for c in range(n):
        p = next(r for r in range(c, n) if m[r][c] != 0)
        m[c], m[p] = m[p], m[c]
        piv = m[c][c]
        m[c] = [v / piv for v in m[c]]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c]
                m[r] = [v - f * w for v, w in zip(m[r], m[c])]
    return [row[n:] for row in m]


def sqrt(q):
    return (Decimal(q.numerator) / Decimal(q.denominator)).sqrt()


def regression(xs, y, zero):
    n, k = len(y), len(xs[0])
    rows = [([] if zero else [F(1)]) + [F(v) for v in r] for r in xs]
    t = [[sum(r[i] * r[j] for r in rows) for j in range(len(rows[0]))] for i in range(len(rows[0]))]
    s = [sum(r[i] * F(yv) for r, yv in zip(rows, y)) for i in range(len(rows[0]))]
    inv = inverse(t)
    b = [sum(inv[i][j] * s[j] for j in range(len(s))) for i in range(len(s))]
    sse = sum((F(yv) - sum(bi * ri for bi, ri in zip(b, r))) ** 2 for r, yv in zip(rows, y))
    df = n - k - (0 if zero else 1)
    v = sse / df
    sumy = sum(F(v) for v in y)
    sst = sum(F(v) ** 2 for v in y) - sumy * sumy / n
    explained = sum(bi * si for bi, si in zip(b, s))
    r2 = (explained - sumy * sumy / n) / sst
    z = 1 if zero else 0
    se = [sqrt(v * inv[j][j]) for j in range(1 - z, len(s))]
    return {
        "constant": 0 if zero else float(b[0]),
        "coefficients": [float(c) for c in b[1 - z:]],
        "seY": float(sqrt(v)),
        "r2": float(r2),
        "se": [float(e) for e in se],
        "df": df,
    }


if __name__ == "__main__":
    for a in ([[2, 1, 3], [0, -1, 4], [5, 2, 1]],
              [[4, -2, 1, 0], [3, 6, -4, 2], [2, 1, 8, -1], [1, 0, 2, 5]],
              [[0, 2, 1], [1, 0, 3], [4, 1, 0]]):
        print([[repr(float(v)) for v in row] for row in inverse(a)])
    x = [[1, 2], [2, 1], [3, 4], [4, 3], [5, 6], [6, 5], [7, 8]]
    y = [3.1, 4.9, 8.2, 9.1, 12.8, 13.1, 17.5]
    y = [F(str(v)) for v in y]
    for zero in (False, True):
        print(regression(x, y, zero))
    print(regression([[1, 0.5, 3], [2, 1.5, 1], [3, 1, 4], [4, 3, 1], [5, 2.5, 5],
                      [6, 4, 9], [7, 3.5, 2], [8, 6, 6]],
                     [F(v) for v in ("10", "12.5", "17", "16", "25.5", "36", "22", "33.5")],
                     False))

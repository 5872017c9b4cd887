#!/usr/bin/env python3
"""Prints the constants of src/numeric/logarithm.cpp, from exact decimal arithmetic.

ln 2 in two parts, the first a multiple of 2^-44. The reduced argument z in [a, 2a),
a = 1 - 75.5 / 256, falls in one of 128 intervals: of width 2^-8 from a to 1 - 2^-9, then
[1 - 2^-9, 1 + 2^-8), then of width 2^-7 up to 2a. For each, invc is a number of 29 bits
near the reciprocal of the interval's centre (1 for the interval around 1) chosen among 2^14
such that ln(1 / invc) lies nearest to a double (which then holds it to within 2^-65 of its
size); the table holds invc and that double. python3 tools/log-table.py (about 20 s on 8 cores)."""
import math
from decimal import Decimal, getcontext
from fractions import Fraction
from multiprocessing import Pool

PRECISION = 50
SEARCH = 2**13  # candidates on either side of the centre's reciprocal


def ln(q):
    getcontext().prec = PRECISION
    return Fraction(Decimal(q.numerator).ln() - Decimal(q.denominator).ln())


def nearest_double(q):
    return Fraction(float(q))  # float() of a Fraction rounds correctly


def hexfloat(q):
    if q == 0:
        return "0x0p+0"
    mantissa, exponent = float(q).hex().split("p")
    return mantissa.rstrip("0").rstrip(".") + "p" + exponent


def intervals():
    a = 1 - Fraction(151, 512)
    for i in range(128):
        if i < 75:
            yield a + Fraction(i, 256), a + Fraction(i + 1, 256)
        elif i == 75:
            yield 1 - Fraction(1, 512), 1 + Fraction(1, 256)
        else:
            lo = 1 + Fraction(1, 256) + Fraction(i - 76, 128)
            yield lo, lo + Fraction(1, 128)


def entry(bounds):
    """invc, the double nearest ln(1 / invc), its error and the largest |r| of the interval."""
    lo, hi = bounds
    if lo < 1 < hi:
        return Fraction(1), Fraction(0), Fraction(0), Fraction(1, 256)
    reciprocal = 2 / (lo + hi)
    scale = 2**28 if reciprocal >= 1 else 2**29  # 29 significant bits
    centre = round(reciprocal * scale)
    best = None
    for m in range(centre - SEARCH, centre + SEARCH + 1):
        invc = Fraction(m, scale)
        exact = -ln(invc)
        error = exact - nearest_double(exact)
        if best is None or abs(error) < abs(best[2]):
            best = (invc, nearest_double(exact), error)
    invc = best[0]
    return best + (max(abs(lo * invc - 1), abs(hi * invc - 1)),)


def main():
    getcontext().prec = PRECISION
    ln2 = ln(Fraction(2))
    ln2_hi = Fraction(round(ln2 * 2**44), 2**44)
    print(f"ln2: {hexfloat(ln2_hi)}, {hexfloat(ln2 - ln2_hi)}")
    with Pool(8) as pool:
        rows = pool.map(entry, list(intervals()))
    print("largest |r|: %.6f * 2^-8" % float(max(row[3] for row in rows) * 256))
    print("largest |ln(1 / invc) - logc| / |logc|: 2^%.1f" %
          max(math.log2(abs(row[2] / row[1])) for row in rows if row[1] != 0))
    for k, name in enumerate(("invc", "logc")):
        print(f"{name}:")
        for j in range(0, 128, 4):
            print("    " + " ".join(hexfloat(row[k]) + "," for row in rows[j:j + 4]))


if __name__ == "__main__":
    main()

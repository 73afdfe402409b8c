#!/usr/bin/env python3
"""Writes the default unit table, convert.cfg, at the repository root.

Every unit is defined exactly, as a fraction of its coherent SI unit, from the
legal definitions listed in the file's preamble. Each factor is the double
nearest to the exact ratio (float() of a Fraction rounds correctly), written
with the shortest digits that read back as that very double.

Run it from anywhere: python3 tools/mkconfig.py [OUTPUT]
"""

import os
import sys
from decimal import Decimal
from fractions import Fraction as F


def machinpi(digits):
    """pi as a fraction good to about `digits` decimals (Machin's formula)."""
    scale = 10 ** (digits + 10)

    def arctan_inv(x):
        total, term, n, sign = 0, scale // x, 1, 1
        while term:
            total += sign * (term // n)
            term //= x * x
            n += 2
            sign = -sign
        return total

    return F(4 * (4 * arctan_inv(5) - arctan_inv(239)), scale)


PI = machinpi(60)

# Length, metres.
inch = F(254, 10000)
foot = 12 * inch
yard = 3 * foot
mile = 5280 * foot
L = {
    "metre": F(1), "kilometre": F(1000), "centimetre": F(1, 100),
    "millimetre": F(1, 1000), "micrometre": F(1, 10**6), "inch": inch,
    "foot": foot, "yard": yard, "mile": mile, "nautical mile": F(1852),
    "fathom": 6 * foot, "chain": 66 * foot, "furlong": 660 * foot,
    "rod": F(33, 2) * foot, "league": 3 * mile,
    "US survey foot": F(1200, 3937), "thou": inch / 1000, "point": inch / 72,
    "pica": inch / 6, "hand": 4 * inch,
}

# Area, square metres.
A = {
    "square metre": F(1), "square kilometre": F(10**6), "hectare": F(10**4),
    "are": F(100), "square centimetre": F(1, 10**4),
    "square inch": inch**2, "square foot": foot**2, "square yard": yard**2,
    "acre": 4840 * yard**2, "square mile": mile**2,
}

# Volume, cubic metres.
gallon = 231 * inch**3
impgallon = F(454609, 10**8)
V = {
    "litre": F(1, 1000), "millilitre": F(1, 10**6), "cubic metre": F(1),
    "US gallon": gallon, "US quart": gallon / 4, "US pint": gallon / 8,
    "US cup": gallon / 16, "US fluid ounce": gallon / 128,
    "US tablespoon": gallon / 256, "US teaspoon": gallon / 768,
    "imperial gallon": impgallon, "imperial pint": impgallon / 8,
    "cubic inch": inch**3, "cubic foot": foot**3, "cubic yard": yard**3,
    "US barrel (oil)": 42 * gallon,
}

# Mass, kilograms.
pound = F(45359237, 10**8)
grain = pound / 7000
M = {
    "kilogram": F(1), "gram": F(1, 1000), "tonne": F(1000), "pound": pound,
    "ounce": pound / 16, "stone": 14 * pound, "short ton": 2000 * pound,
    "long ton": 2240 * pound, "troy ounce": 480 * grain,
    "carat": F(2, 10000), "grain": grain,
}

# Time, seconds.
day = F(86400)
T = {
    "second": F(1), "millisecond": F(1, 1000), "minute": F(60),
    "hour": F(3600), "day": day, "week": 7 * day,
    "Julian year": F(36525, 100) * day,
}

# Speed, metres per second.
S = {
    "kilometre/hour": F(1000, 3600), "metre/second": F(1),
    "mile/hour": mile / 3600, "knot": F(1852, 3600), "foot/second": foot,
}

# Energy, joules; power, watts; pressure, pascals.
gravity = F(980665, 10**5)
lbf = pound * gravity
btu = F(105505585262, 10**8)
E = {
    "joule": F(1), "kilojoule": F(1000), "calorie": F(4184, 1000),
    "kilocalorie": F(4184), "watt hour": F(3600),
    "kilowatt hour": F(3600000), "BTU": btu, "foot pound-force": foot * lbf,
    "erg": F(1, 10**7),
}
P = {
    "watt": F(1), "kilowatt": F(1000), "horsepower": 550 * foot * lbf,
    "metric horsepower": 75 * gravity, "BTU/hour": btu / 3600,
    "kilocalorie/hour": F(4184, 3600), "ft lbf/second": foot * lbf,
}
atm = F(101325)
# 13.5951 g/cm3 of mercury, 1 mm high, under standard gravity.
mmhg = F(135951, 10**4) * gravity
R = {
    "bar": F(10**5), "pascal": F(1), "kilopascal": F(1000),
    "megapascal": F(10**6), "millibar": F(100), "atmosphere": atm,
    "psi": lbf / inch**2, "torr": atm / 760,
    "mmHg": mmhg, "inch of mercury": mmhg * F(254, 10),
}

# Data, bytes; angle, degrees.
D = {
    "megabyte": F(10**6), "bit": F(1, 8), "byte": F(1), "kilobyte": F(1000),
    "kibibyte": F(1024), "mebibyte": F(1024**2), "gigabyte": F(10**9),
    "gibibyte": F(1024**3), "terabyte": F(10**12),
}
G = {
    "degree": F(1), "radian": 180 / PI, "gradian": F(9, 10),
    "arcminute": F(1, 60), "arcsecond": F(1, 3600), "turn": F(360),
    "milliradian": 180 / PI / 1000,
}

# The 20 base units in grid order (bases 0 to 4 fill the first column) and
# the transforms of each, in list order.
TABLE = [
    (L, "metre", ["kilometre", "centimetre", "millimetre", "micrometre",
                  "inch", "foot", "yard", "mile", "nautical mile", "fathom",
                  "chain", "furlong", "rod", "US survey foot"]),
    (L, "kilometre", ["metre", "mile", "nautical mile", "yard", "foot",
                      "furlong", "league"]),
    (L, "inch", ["millimetre", "centimetre", "metre", "foot", "yard", "thou",
                 "point", "pica", "hand"]),
    (L, "foot", ["metre", "centimetre", "inch", "yard", "mile", "fathom",
                 "chain", "US survey foot"]),
    (L, "mile", ["kilometre", "metre", "yard", "foot", "nautical mile",
                 "furlong", "chain", "league"]),
    (A, "square metre", ["square kilometre", "hectare", "are",
                         "square centimetre", "square inch", "square foot",
                         "square yard", "acre", "square mile"]),
    (A, "acre", ["square metre", "hectare", "square kilometre",
                 "square foot", "square yard", "square mile"]),
    (V, "litre", ["millilitre", "cubic metre", "US gallon", "US quart",
                  "US pint", "US cup", "US fluid ounce", "US tablespoon",
                  "US teaspoon", "imperial gallon", "imperial pint",
                  "cubic inch", "cubic foot"]),
    (V, "US gallon", ["litre", "millilitre", "cubic metre", "US quart",
                      "US pint", "US cup", "US fluid ounce",
                      "imperial gallon", "cubic inch", "cubic foot"]),
    (V, "cubic metre", ["litre", "cubic foot", "cubic yard", "US gallon",
                        "imperial gallon", "US barrel (oil)", "cubic inch"]),
    (M, "kilogram", ["gram", "tonne", "pound", "ounce", "stone", "short ton",
                     "long ton", "troy ounce", "carat", "grain"]),
    (M, "pound", ["kilogram", "gram", "ounce", "stone", "grain", "short ton",
                  "troy ounce"]),
    (T, "second", ["millisecond", "minute", "hour", "day", "week",
                   "Julian year"]),
    (S, "kilometre/hour", ["metre/second", "mile/hour", "knot",
                           "foot/second"]),
    (S, "mile/hour", ["kilometre/hour", "metre/second", "knot",
                      "foot/second"]),
    (E, "joule", ["kilojoule", "calorie", "kilocalorie", "watt hour",
                  "kilowatt hour", "BTU", "foot pound-force", "erg"]),
    (P, "watt", ["kilowatt", "horsepower", "metric horsepower", "BTU/hour",
                 "kilocalorie/hour", "ft lbf/second"]),
    (R, "bar", ["pascal", "kilopascal", "megapascal", "millibar",
                "atmosphere", "psi", "torr", "mmHg", "inch of mercury"]),
    (D, "megabyte", ["bit", "byte", "kilobyte", "kibibyte", "mebibyte",
                     "gigabyte", "gibibyte", "terabyte"]),
    (G, "degree", ["radian", "gradian", "arcminute", "arcsecond", "turn",
                   "milliradian"]),
]

PREAMBLE = """\
Kestrum's default unit table.

Kestrum reads this file at start-up and writes it back when you save your
changes on the screen. Everything above the first group marker (the
asterisk that begins the base unit "metre" below) is never read and is kept
unchanged by every save, so these notes survive.

A group is one base unit: a line made of an asterisk followed at once by the
base unit's name, then one line for each of its transforms, a name of at most
17 characters and the factor that turns a quantity in the base unit into one
in that unit. The table holds up to 20 base units of up to 14 transforms.
A word after the first in a transform name must not begin like a number
(a digit, a point, or a sign before either), or it is read as the factor.

Every factor below is the double nearest to its exact value, written with
the fewest digits that read back as that double. The exact values follow
from these definitions (NIST SP 811, Appendix B; the international yard and
pound of 1959; the SI Brochure):

  inch 0.0254 m; foot 12 in; yard 3 ft; mile 5280 ft; nautical mile 1852 m;
  fathom 6 ft; chain 66 ft; furlong 660 ft; rod 16.5 ft; league 3 mi;
  US survey foot 1200/3937 m; thou 1/1000 in; point 1/72 in; pica 1/6 in;
  hand 4 in; acre 4840 square yards; hectare 10000 square metres;
  are 100 square metres; US gallon 231 cubic inches, of which the quart is
  1/4, the pint 1/8, the cup 1/16, the fluid ounce 1/128, the tablespoon
  1/256 and the teaspoon 1/768; imperial gallon 4.54609 L, imperial pint 1/8
  of it; US barrel (oil) 42 US gallons; pound 0.45359237 kg; ounce 1/16 lb;
  grain 1/7000 lb; stone 14 lb; short ton 2000 lb; long ton 2240 lb;
  troy ounce 480 grains; carat 0.2 g; Julian year 365.25 days; knot one
  nautical mile per hour; standard gravity 9.80665 m/s2; pound-force a
  pound times standard gravity; calorie 4.184 J (thermochemical);
  BTU 1055.05585262 J (International Table); erg 1/10000000 J;
  horsepower 550 foot pound-force per second; metric horsepower 75
  kilogram-force metre per second; atmosphere 101325 Pa; torr 1/760
  atmosphere; psi one pound-force per square inch; mmHg 133.322387415 Pa;
  inch of mercury 25.4 mmHg; kilobyte 1000 bytes, kibibyte 1024,
  mebibyte 1024 squared, gibibyte 1024 cubed; degree pi/180 radian;
  gradian 0.9 degree; turn 360 degrees.

"""

NAMELEN = 17


def digits(x):
    """The shortest plain decimal (no exponent) that reads back as x."""
    text = format(Decimal(repr(x)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def checkname(name):
    words = name.split(" ")
    assert len(name) <= NAMELEN, name
    assert "*" not in name and "\t" not in name, name
    for w in words[1:]:
        # Such a word would be read as the factor.
        assert w and not (w[0].isdigit() or w[0] in ".+-"), name


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "convert.cfg")
    assert "*" not in PREAMBLE and "\x1a" not in PREAMBLE
    assert len(TABLE) == 20
    lines = PREAMBLE.splitlines()
    for units, basename, targets in TABLE:
        assert len(targets) <= 14, basename
        checkname(basename)
        rows = []
        for t in targets:
            checkname(t)
            exact = units[basename] / units[t]
            x = float(exact)
            assert x != 0 and abs(x) < 1e8, t  # fits the screen's factor field
            rows.append((t, digits(x)))
        # Line the factors up on their decimal points.
        whole = max(len(d.split(".")[0]) for _, d in rows)
        lines.append("*" + basename)
        for t, d in rows:
            pad = whole - len(d.split(".")[0])
            lines.append(t.ljust(NAMELEN + 2) + " " * pad + d)
    # CR LF, as the program itself writes the file, so a saved file keeps
    # one kind of line end.
    with open(out, "w", newline="\r\n", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Temperature across a fuel rod, T(r) - Ts from the centre to the surface, for a few heat rates.

    examples/profile.py                               # profile.png here
    examples/profile.py --q 1e8 2e8 4e8 --R 0.004 --output docs    # docs/profile.png

As every example, --output names a folder, into which the example writes
files of fixed names (here profile.png).
"""

import argparse
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import numpy as np  # noqa: E402

import rodtherm  # noqa: E402

# Temperature differences in the unit that keeps their numbers between 1 and 1000.
DIFFERENCE_UNITS = ((1.0, "K"), (1e-3, "mK"), (1e-6, "µK"), (1e-9, "nK"))


def difference_unit(largest):
    """(scale, name) for temperature differences whose largest magnitude is given."""
    for scale, name in DIFFERENCE_UNITS:
        if largest >= scale:
            return scale, name
    return DIFFERENCE_UNITS[-1]


def readable(value):
    """4 significant digits, powers of ten as 3×10⁸ rather than 3e+08."""
    text = f"{value:.4g}"
    if "e" not in text:
        return text
    mantissa, exponent = text.split("e")
    power = "10" + str(int(exponent)).translate(str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹"))
    return power if mantissa == "1" else f"{mantissa}×{power}"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--q", type=float, nargs="+", default=[0.5e8, 1e8, 2e8, 4e8], metavar="Q",
                        help="power densities, W/m^3")
    parser.add_argument("--R", type=float, default=0.005, help="rod radius, m (default 0.005)")
    parser.add_argument("--Ts", type=float, default=500.0, help="surface temperature, degrees C (default 500)")
    parser.add_argument("--steps", type=int, default=200, help="points across the radius (default 200)")
    parser.add_argument("--output", default=".", metavar="DIR", help="where profile.png goes (default: here)")
    args = parser.parse_args(argv)
    if args.steps < 1:
        parser.error("--steps must be at least 1")
    if not os.path.isdir(args.output):
        parser.error(f"--output: '{args.output}' is not a directory")
    png = os.path.join(args.output, "profile.png")

    profiles = [(q, *rodtherm.profile(q, args.R, args.Ts, args.steps)) for q in args.q]
    rises = [T - args.Ts for _, _, T in profiles]
    largest = max((float(np.nanmax(np.abs(rise))) for rise in rises), default=0.0)
    scale, unit = difference_unit(largest if np.isfinite(largest) else 1.0)
    fig, ax = plt.subplots(figsize=(7, 4.2), layout="constrained")
    # Legend entries from the highest curve down, as the curves lie at the centre.
    order = sorted(range(len(profiles)), key=lambda i: -np.nan_to_num(rises[i][0], nan=-np.inf))
    for i in order:
        q, r, _ = profiles[i]
        ax.plot(r * 1e3, rises[i] / scale, label=f"q = {readable(q)} W/m³")
    ax.set_xlabel("distance from the centre r (mm)")
    ax.set_ylabel(f"T(r) − Ts ({unit})")
    ax.set_xlim(0, abs(args.R) * 1e3)
    ax.set_title(f"Temperature across the rod above its surface, radius {readable(abs(args.R) * 1e3)} mm, "
                 f"surface at {readable(args.Ts)} °C", fontsize=10)
    ax.grid(alpha=0.3)
    ax.legend(title="power density")
    fig.savefig(png, dpi=120, metadata={"Software": None})
    plt.close(fig)
    print(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())

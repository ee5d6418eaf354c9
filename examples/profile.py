#!/usr/bin/python3
"""Temperature across a fuel rod, T(r) - Ts from the centre to the surface, for a few heat rates.

    examples/profile.py                               # profile.png here
    examples/profile.py --q 1e8 2e8 4e8 --R 0.004 --output docs/profile.png
"""

import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import rodtherm  # noqa: E402


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--q", type=float, nargs="+", default=[0.5e8, 1e8, 2e8, 4e8], metavar="Q",
                        help="power densities, W/m^3")
    parser.add_argument("--R", type=float, default=0.005, help="rod radius, m (default 0.005)")
    parser.add_argument("--Ts", type=float, default=500.0, help="surface temperature, degrees C (default 500)")
    parser.add_argument("--steps", type=int, default=200, help="points across the radius (default 200)")
    parser.add_argument("--output", default="profile.png", metavar="PNG")
    args = parser.parse_args(argv)
    if args.steps < 1:
        parser.error("--steps must be at least 1")

    fig, ax = plt.subplots(figsize=(7, 4.2), layout="constrained")
    for q in args.q:
        r, T = rodtherm.profile(q, args.R, args.Ts, args.steps)
        ax.plot(r * 1e3, T - args.Ts, label=f"q = {q:.3g} W/m³")
    ax.set_xlabel("r (mm)")
    ax.set_ylabel("T(r) − Ts (°C)")
    ax.set_xlim(0, abs(args.R) * 1e3)
    ax.set_title(f"Radial temperature profile, R = {args.R * 1e3:g} mm, Ts = {args.Ts:g} °C", fontsize=10)
    ax.grid(alpha=0.3)
    ax.legend()
    fig.savefig(args.output, dpi=120, metadata={"Software": None})
    plt.close(fig)
    print(args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())

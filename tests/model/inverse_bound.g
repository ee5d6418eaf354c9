# The error bounds and margins of the inverses' fast paths
# (src/model/inverse.cpp) and of their vector kernels
# (src/model/inverse_batch-inl.h), checked with Gappa. CTest substitutes
# the constants as the sources state them, so a constant the argument here
# does not cover fails the test.
#
# The constants, where the sources state them (check_bound.cmake):
#: kHeatBound inverse_bounds.hpp
#: kAreaBound inverse_bounds.hpp
#: kPowerBound inverse_bounds.hpp
#: kProductBound inverse_bounds.hpp
#: kSumBound inverse_bounds.hpp
#: kMidpointReach inverse_bounds.hpp
#: kSignShrink inverse.cpp
#: kSignCover inverse.cpp
#: kMarginReach inverse_batch-inl.h
#: kSlopeShrink inverse_batch-inl.h
#: kMarginShrink inverse_batch-inl.h
#
# The model, as in fast_path_bound.g: a double operation is exact times
# 1 + e, |e| <= u = 2^-53 (float<ieee_64,ne> in the normal range, which the
# ranges checked in the code keep every operation in), an error-free
# transformation exact, and a double-double operation exact on its
# operands times 1 + e with the bounds of Joldes, Muller and Popescu (2017)
# that src/numerics/double_double.hpp cites: plus a double 2u^2, plus a
# double-double 3u^2 + 13u^3 (below a3 = 3.69779e-32), times a double 3u^2,
# times a double-double 7u^2. The kernels' sum addOverMagnitudes() gives
# x (1 + e1) + y (1 + e2) with |e1|, |e2| <= 3.0001u^2 (its bound against
# |x| + |y|, split between the operands by their signs): o below.
# A sum of monomials, each carried through a chain of such factors, errs by
# at most the largest chain's distance from 1 times the sum of the
# monomials' magnitudes. A computed bound made of nonnegative terms is at
# least its exact value times (1 - u)^k, k the roundings on its longest
# path; those are written out in float<ieee_64,ne> where a claim rests on
# them alone.
u = 1b-53;
a3 = 3.69779e-32;
o = 3.6979e-32;
@rnd = float<ieee_64,ne>;

# 1. addOverMagnitudes(x, y): TwoSum of the high parts, exact with an error
# term s (|s| <= u |xh + yh|), the low parts' sum rounded (f1), its sum with
# s rounded (f2), TwoSum again, exact. Relative to |xh| + |yh|, with l =
# (xl + yl) / (|xh| + |yh|) and t = s / (|xh| + |yh|), both within u, the
# error is l f1 + (t + l (1 + f1)) f2; against |x| + |y| >= (1 - u)(|xh| +
# |yh|) it must be within o. And the scalar code's sum, 3u^2 + 13u^3, is
# within o too, so o stands for both.
overMagnitudes = |l * f1 + (t + l * (1 + f1)) * f2| / (1 - u);

# 2. The heat difference F(T) - F(Ts) = (T - Ts) G, G = s (s^2 - 2p) +
# b (s^2 - p) + c s + d (heatDifference()): the monomials s^3, -2 s p,
# b s^2, -b p, c s, d with s = T + Ts, p = T Ts exact, their magnitudes at
# most Gm = 1.5 A^3 + 1.25 |b| A^2 + |c| A + d for A = |T| + |Ts| (|s| <= A,
# |p| <= A^2 / 4). The longest chain, s^3's: s s (7u^2), minus p (o), minus
# p again (o), times s (7u^2), plus b (s^2 - p) (o), plus c s (o), plus d
# (2u^2), times T - Ts (7u^2); every other chain is no longer, factor for
# factor (b s^2's passes the product by b, 3u^2, where s^3's passes s, 7u^2).
heatChain = (1 + m1) * (1 + o1) * (1 + o2) * (1 + m2) * (1 + o3) * (1 + o4) * (1 + p2) * (1 + m3) - 1;
# The bound computed: kHeatBound Gm' |rise.hi|, Gm' = ((1.5 A' + 1.25 b) A'
# - c) A' + d in doubles from A' = |T| + |Ts| rounded; kHeatBound Gm' is
# exact, its product by |rise.hi| rounded once, and |T - Ts| <= |rise.hi|
# (1 + u). Gm' against Gm, in float<ieee_64,ne>, as the code computes it:
kB = rnd(2.9e-06);
kC = rnd(-0.0124);
kD = rnd(26.3);
Ad = rnd(Aexact);
g1 = rnd(rnd(1.5 * Ad) + rnd(1.25 * kB));
g2 = rnd(rnd(g1 * Ad) - kC);
Gmc = rnd(rnd(g2 * Ad) + kD);
Gm = ((1.5 * Aexact + 1.25 * kB) * Aexact - kC) * Aexact + kD;
# so that with gr = Gm' / Gm (within 2^-49 of 1, the third goal) the error
# is below the bound when this is at most kHeatBound:
heatBound = |heatChain| * (1 + u) / (gr * (1 - u));

# 3. certifiedSign(): the bound B' passed in is at least (1 - u)^4 times
# its exact terms (at most 4 roundings on a path in every caller, counted
# at the goals below), which cover the residual's error E. Certified where
# |hi| (1 - kSignShrink) rounded exceeds B' (1 + kSignCover) rounded, so
# |hi| (1 - kSignShrink)(1 + u) > B' (1 + kSignCover)(1 - u); then
# |hi + lo| >= |hi| (1 - u) exceeds E, and the exact residual has hi's sign,
# when this is at least 1:
signCover = (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 + @KSIGNCOVER@)
    / ((1 - @KSIGNSHRINK@) * (1 + u));

# 4. A residual's error, e = D m - N against the exact m D* - N*
# (fastQuotient(), and the kernel's at m = c with a product by a double,
# 3u^2, below): e = (d m (1 + m1) - n)(1 + a), so e - r = d m m1 (1 + a) +
# e a / (1 + a) + m (d - D*) - (n - N*). Its terms:
# d m m1 (1 + a): |d| |m| <= |d.hi| |m.hi| (1 + u)^2 against kProductBound
# times |m.hi| |d.hi| rounded;
productTerm = 7b-106 * (1 + a3) * (1 + u) * (1 + u) / (1 - u);
# e a / (1 + a): |e| <= |e.hi| (1 + u) against kSumBound |e.hi|;
sumTerm = a3 * (1 + u) / (1 - a3);
# d - D* = D* a, |D*| <= |d| / (1 - a) <= |d.hi| (1 + u) / (1 - a), against
# dError = kAreaBound |d.hi|, and |m| <= |m.hi| (1 + kMidpointReach) for a
# midpoint m = (m.hi, m.lo), |m.lo| <= u |m.hi| (m = c exact in the kernel);
areaTerm = a3 * (1 + u) / (1 - a3);
# n - N*: the heat difference's own bound, 2. For the radius, e = (m m) a -
# P: m m within 7u^2 (exact in the kernel), times a 3u^2, |m|^2 <= m.hi^2
# (1 + u)^2, against kProductBound (m.hi m.hi) a rounded twice;
squareTerm = ((1 + 7b-106) * (1 + 3b-106) - 1) * (1 + a3) * (1 + u) * (1 + u) / ((1 - u) * (1 - u));
# and P = (n + q r^2)(1 + a) with q r^2 within 3u^2: P - P* = (n - N*) +
# (qr - Q*) + (n + qr) a, |Q*| <= |qr.hi| (1 + u) / (1 - 3u^2), |n + qr| <=
# |p.hi| (1 + u) / (1 - a), against kPowerBound (|qr.hi| + |p.hi|) rounded.
powerTerm = 3b-106 * (1 + u) / (1 - 3b-106);
powerSumTerm = a3 * (1 + u) / (1 - a3);

# 5. The kernels' one residual at c. The bound B' is at least (1 - u)^4 its
# terms of 4 (paths: the heat density's c dError: times, times, plus, plus;
# the radius's pError: its own sum, plus, plus, plus), so |r(c)| <= |e.hi|
# (1 + u) + E <= (|e.hi| + B') / (1 - u)^4, and the left side computed,
# (|e.hi| + B') (1 + kMarginReach) rounded twice, is above |r(c)| when
# this is at least 1:
marginReach = (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 + @KMARGINREACH@);
# The heat density's right side h (d.hi (1 - kSlopeShrink) rounded - dError)
# rounded twice is at most h (d.hi (1 - kSlopeShrink) (1 + u)^3 - dError),
# below h D* >= h (d.hi (1 - u) - dError) when this is at most 1 - u:
slopeShrink = (1 - @KSLOPESHRINK@) * (1 + u) * (1 + u) * (1 + u);
# The radius's, (h a)(c 2 (1 - kMarginShrink)) rounded thrice, at most
# h a 2c (1 - kMarginShrink)(1 + u)^3, below h a (2c - h) >= h a 2c
# (1 - 2^-54) (h <= 2^-53 c) when this is at most 1 - 2^-54:
marginShrink = (1 - @KMARGINSHRINK@) * (1 + u) * (1 + u) * (1 + u);

{ l in [-1b-53, 1b-53] /\ t in [-1b-53, 1b-53] /\ f1 in [-1b-53, 1b-53] /\ f2 in [-1b-53, 1b-53]
  /\ m1 in [-7b-106, 7b-106] /\ m2 in [-7b-106, 7b-106] /\ m3 in [-7b-106, 7b-106]
  /\ o1 in [-3.6979e-32, 3.6979e-32] /\ o2 in [-3.6979e-32, 3.6979e-32]
  /\ o3 in [-3.6979e-32, 3.6979e-32] /\ o4 in [-3.6979e-32, 3.6979e-32]
  /\ p2 in [-1b-105, 1b-105]
  /\ Aexact in [1b-100, 1b101] /\ gr in [0.999999999999998, 1.000001]
  ->
  overMagnitudes <= 3.6979e-32
  /\ a3 <= 3.6979e-32
  /\ (Gmc - Gm) / Gm in [-1b-49, 1b-49]
  /\ heatBound <= @KHEATBOUND@
  /\ signCover >= 1
  /\ productTerm <= @KPRODUCTBOUND@
  /\ sumTerm <= @KSUMBOUND@
  /\ areaTerm <= @KAREABOUND@
  /\ u <= @KMIDPOINTREACH@
  /\ squareTerm <= @KPRODUCTBOUND@
  /\ powerTerm / (1 - u) <= @KPOWERBOUND@
  /\ powerSumTerm / (1 - u) <= @KPOWERBOUND@
  /\ marginReach >= 1
  /\ slopeShrink + u <= 1
  /\ marginShrink + 1b-54 <= 1 }

# The error bounds and margins of the rise's two tests
# (src/model/rise_batch.cpp; the first also in scalar code,
# src/model/temperature_rise.cpp), checked with Gappa. CTest substitutes
# the constants as the sources state them, so a constant the argument here
# does not cover fails the test.
#
# The constants, where the sources state them (check_bound.cmake):
#: kFirstLowHeat rise_bounds.hpp
#: kFirstLowSlope rise_bounds.hpp
#: kFirstProductLow rise_bounds.hpp
#: kFirstBound rise_bounds.hpp
#: kFirstGapMargin rise_bounds.hpp
#: kFirstReach rise_bounds.hpp
#: kFirstSlopeLow rise_bounds.hpp
#: kFirstDropMargin rise_bounds.hpp
#: kLargeBound rise_batch.cpp
#: kLargeReach rise_batch.cpp
#
# The model, as in fast_path_bound.g: a double operation is exact times
# 1 + e, |e| <= u = 2^-53 (float<ieee_64,ne> in the normal range; the
# floors 2^-900 and 2^-850 cover underflow, argued at their lines), an
# error-free transformation exact, a double-double operation exact on its
# operands times 1 + e with |e| <= 7u^2 (double_double.hpp: plus a double
# 2u^2, plus a double-double 3u^2 + 13u^3, times a double 3u^2, times a
# double-double 7u^2). An expression of + and * errs by at most gamma_k M
# (Higham, sec. 3.1), k the most roundings on a monomial's path, M the sum
# of the monomials' magnitudes; a sum of nonnegative terms computed is at
# least its exact value times (1 - u)^k, k the roundings on its longest
# path.
u = 1b-53;

# 1. The first test: Phi(t) = (th - h1) + (((tl + t L1) + (t t) Q(t)) - LH),
# as the forward kernel's double-double test evaluates it at a midpoint's
# offset (fast_path_bound.g, 8), here at t: 10 roundings on a path, so
# |error| <= gamma_10 M.
firstChain = (1 + e1) * (1 + e2) * (1 + e3) * (1 + e4) * (1 + e5) * (1 + e6) * (1 + e7) * (1 + e8) * (1 + e9)
    * (1 + e10) - 1;
# The stand-ins in M'. LH's monomials, |h2| + |a1| |Sl| + (|a2| + |q| |Dl|)
# |Sh|, are at most u |h1| (1 + 2 (1 + u) + (1 + u)^2) (|h2| <= u |h1|,
# |a1 Sh| <= |h1| (1 + u), |Sl| <= u |Sh|, |a2| <= u |a1|, |q Dh| <= |a1|
# (1 + u), |Dl| <= u |Dh|): within MH = kFirstLowHeat |h1|, exact.
lowHeat = 1 + 2 * (1 + u) + (1 + u) * (1 + u);
# L1's six monomials, |v2| + |w2| + (|z2| + |p2| + (|y2| + |b3Low|) |Ts|)
# |Ts|, each u times at most (1 + u)^k P1a* for k = 5, 4, 3, 2, 1, 0
# (P1a* = 4 |Ts|^3 + b3 Ts^2 + 2 |c| |Ts| + d exactly, the Horner chain's
# partial results each within 1 + u of their magnitudes), against M1 =
# kFirstLowSlope P1a, P1a computed with 5 roundings:
lowSlope = (1 + (1 + u) + (1 + u) * (1 + u) + (1 + u) * (1 + u) * (1 + u)
    + (1 + u) * (1 + u) * (1 + u) * (1 + u) + (1 + u) * (1 + u) * (1 + u) * (1 + u) * (1 + u));
shrink5 = (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u);
# With M1 and MH standing for their exact values (no rounding counted), M'
# = kFirstBound's factor, (|s| + Mc) computed, has at most 11 roundings on
# a path (A2's 4, then W's, the products by |t| and the sums to the floor),
# so M' >= (1 - u)^11 M.
shrink11 = shrink5 * shrink5 * (1 - u);
# The low part of t P1h: |tl| <= u |th| <= u (1 + u) |t| |P1h|, within
# kFirstProductLow |t| |P1h| (exact).
# The slope: every offset between the midpoints lies within |t| + u |t| of
# 0; Tb = (kFirstReach |t| + |t|) rounded once is at least |t| (1 +
# kFirstReach)(1 - u), above that when this is at least 0:
reach = (1 + @KFIRSTREACH@) * (1 - u) - (1 + u);
# The drop 4 Tb W + kFirstSlopeLow P1a computed: 4 Tb W at least (1 - u)^7
# its exact value with exact A2, A3 (A2's 4 roundings, W's sum and the
# product and the sum of drop), and the second term at least (1 - u)^6
# kFirstSlopeLow P1a*; times (1 + kFirstDropMargin), rounded, it is above
# 4 Tb W + |L1| when this is at least 1:
drop = shrink5 * (1 - u) * (1 - u) * (1 - u) * (1 + @KFIRSTDROPMARGIN@);
# and |L1| <= u lowSlope P1a* is below the second term when this is at most
# kFirstSlopeLow:
slopeLow = u * lowSlope / (shrink5 * (1 - u) * (1 - u) * (1 + @KFIRSTDROPMARGIN@));
# The margin: |value| + B rounded is at least (1 - u) |Phi(t)|; g S' rounded
# at most (1 + u)^2 (1 - kFirstGapMargin) g- S (g = g- (1 - kFirstGapMargin)
# exactly, S' = P1h minus the drop, rounded, at most (1 + u) S). |Phi(t)| <
# g- S follows when this is at most 1:
gap = (1 + u) * (1 + u) * (1 - @KFIRSTGAPMARGIN@) / (1 - u);

# 2. The test for large rises: G(p) = F(p) - (F(Ts) + H) at p = Ts + t -+ g,
# every value a double-double, at most 8 operations on a monomial's path
# (F(p)'s 6 and the difference; F(Ts)'s 6, + H, the difference; H's 2, +,
# -), each within 7u^2: |error| <= gamma_8(7u^2) M, M = F~(|p|) + F~(|Ts|)
# + |H|.
largeChain = (1 + y1) * (1 + y2) * (1 + y3) * (1 + y4) * (1 + y5) * (1 + y6) * (1 + y7) * (1 + y8) - 1;
# X = ((|ph| + |pl|) + max(g-, g+)) (1 + kLargeReach), rounded thrice, is
# above |ph| + |pl| + g >= |p| at both points when this is at least 1:
largeReach = (1 - u) * (1 - u) * (1 - u) * (1 + @KLARGEREACH@);
# M' = (F~(X) + F~(|Ts|)) + |H.hi| computed: F~'s 6 roundings and the two
# sums, |H| <= |H.hi| (1 + u) / (1 - 7u^2)^2 (within two roundings more);
# so M' >= (1 - u)^10 M, and B = kLargeBound M' + 2^-850 rounded is at least
# (1 - u)^11 kLargeBound M. Where |G.hi| > B the exact G has G.hi's sign:
# |G| >= |G.hi| (1 - u) - error, which needs B (1 - u) above the error:
largeBound = |largeChain| / (shrink11 * (1 - u));

{ e1 in [-1b-53, 1b-53] /\ e2 in [-1b-53, 1b-53] /\ e3 in [-1b-53, 1b-53] /\ e4 in [-1b-53, 1b-53]
  /\ e5 in [-1b-53, 1b-53] /\ e6 in [-1b-53, 1b-53] /\ e7 in [-1b-53, 1b-53] /\ e8 in [-1b-53, 1b-53]
  /\ e9 in [-1b-53, 1b-53] /\ e10 in [-1b-53, 1b-53]
  /\ y1 in [-7b-106, 7b-106] /\ y2 in [-7b-106, 7b-106] /\ y3 in [-7b-106, 7b-106] /\ y4 in [-7b-106, 7b-106]
  /\ y5 in [-7b-106, 7b-106] /\ y6 in [-7b-106, 7b-106] /\ y7 in [-7b-106, 7b-106] /\ y8 in [-7b-106, 7b-106]
  ->
  |firstChain| / shrink11 <= @KFIRSTBOUND@
  /\ u * lowHeat <= @KFIRSTLOWHEAT@
  /\ u * lowSlope / shrink5 <= @KFIRSTLOWSLOPE@
  /\ u * (1 + u) <= @KFIRSTPRODUCTLOW@
  /\ reach >= 0
  /\ drop >= 1
  /\ slopeLow <= @KFIRSTSLOPELOW@
  /\ gap <= 1
  /\ largeReach >= 1
  /\ largeBound <= @KLARGEBOUND@ }

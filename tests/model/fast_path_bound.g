# The error bounds of the fast path (src/model/fast_path.cpp and its
# asymptotic regimes, src/model/scaled_path.cpp) and of the batch kernel's
# tests (src/model/batch-inl.h), checked with Gappa. CTest substitutes the constants as the source states them, so a
# constant the argument here does not cover fails the test; and each marked
# tight halved in turn, so such a constant looser than the argument needs
# fails it too: a margin is written here as the error source it covers, or
# not at all.
#
# The constants, where the sources state them (check_bound.cmake):
#: tight kErrorBound fast_path.cpp
#: tight kShortChainBound fast_path.cpp
#: tight kRiseBound fast_path.cpp
#: tight kRiseHeatBound fast_path.cpp
#: tight kRiseCompareBound fast_path.cpp
#: tight kSlopeBound fast_path.cpp
#: tight kPredictedBound fast_path.cpp
#: tight kStepProductBound fast_path.cpp
#: tight kLeastSlopeMargin fast_path.cpp
#: tight kResidualMargin fast_path.cpp
#: tight kStepReach fast_path.cpp
#: tight kHalfGapBound fast_path.cpp
#: tight kLinearBound scaled_path.cpp
#: tight kQuarticSumBound scaled_path.cpp
#: tight kQuarticRootBound scaled_path.cpp
#: tight kQuickBound batch-inl.h
#: tight kQuickP1Bound batch-inl.h
#: tight kQuickReach batch-inl.h
#: tight kQuickOffsetBound batch-inl.h
#: tight kQuickDropMargin batch-inl.h
#: tight kQuickGapMargin batch-inl.h
#: tight kDoubleDoubleBound batch-inl.h
#: tight kProductLowBound batch-inl.h
#: tight kLargeRiseBound batch-inl.h
#: tight kLargeRiseReach batch-inl.h
#: kScaledNormalMargin scaled_path.cpp ~ \(std::fabs\(w.lo\) \+ err\) \* \(1.0 \+ 0x1p(-[0-9]+)\)
#: kScaledSubnormalMargin scaled_path.cpp ~ \(std::fabs\(f\) \+ errw\) \* \(1.0 \+ 0x1p(-[0-9]+)\)
#
# Each rounded operation is modelled by a relative error: u = 2^-53 for a
# double operation, and for the double-double ones the bounds of Joldes,
# Muller and Popescu (2017) that src/numerics/double_double.hpp cites:
# plus a double 2u^2, plus a double-double 3u^2 + 13u^3, times a double
# 3u^2, times a double-double 7u^2. No intermediate underflows or
# overflows in the fast path's range, so the model holds. A sum of terms,
# each carried through a chain of operations, is the sum of the terms times
# their chains' factors; its error is at most the largest chain factor's
# distance from 1 times the sum of the terms' magnitudes.

# In the hypotheses below: u = 1b-53; 2u^2 = 1b-105; 3u^2 = 3b-106;
# 7u^2 = 7b-106; 3u^2 + 13u^3 is at most 3.69779e-32; 2.01u^2 is below
# 2.478e-32.
u = 1b-53;

# 1. G(m) - K in double-double, Horner's scheme at m and at us, plus heat
# (compare, and K alone in rootExists). The longest chain, a term of
# G(us): t + b, times t, plus c, times t, plus d, times t (six
# operations), plus heat, minus G(m) (two more). A term of G(m) passes
# seven, a term of the heat four (its product, the difference of the two
# heat terms, plus G(us), the final difference). The bounds multiply
# magnitude sums that round up to 12 times on the way (the counts are
# argued at their lines).
longest = (1 + h1) * (1 + h2) * (1 + h3) * (1 + h4) * (1 + h5) * (1 + h6) * (1 + h7) * (1 + h8) - 1;
compareShrink = (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u)
    * (1 - u) * (1 - u) * (1 - u);

# 2. The short chain of a certified step, x^2 (x^2 + b x + c) + (d x - k),
# nested: k = us^2 (us^2 + b us + c) + (d us + heat). x^2, d x and the sums
# with c are exact (error-free transformations); b x is rounded once and
# passes two double additions before the product, so its error is at most
# (1 + u)^3 - 1 of b |x|^3 after the product's own factor (1 + 7u^2), and
# b us in the inner chain passes four double-double sums more; its
# magnitude sum rounds up to 6 times. The sum t.lo + square.lo rounds by
# at most u^2 (2 x^2 + |c|) (1 + u), 2.01u^2 of G's terms at x after the
# product (w). A term of G(us): the product, w, the inner sum, then the
# outer difference and sum; a term of the heat: its product, the
# difference of the two, and the four sums. The magnitude sums round up to
# 10 times.
shortB = (1 + s1) * (1 + s2) * (1 + s3) * (1 + s4) * (1 + a1) * (1 + a2) * (1 + a3) * (1 + a4) - 1;
shrink6 = (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u);
shortSurface = (1 + r1) * (1 + w) * (1 + a1) * (1 + a2) * (1 + a3) - 1;
shortHeat = (1 + p1) * (1 + a1) * (1 + a2) * (1 + a3) * (1 + a4) * (1 + a5) - 1;
shrink10 = (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u) * (1 - u);

# 3. The rise B of a step from physical input, in doubles: each term passes
# at most 7 roundings; the bound multiplies the magnitude sum, rounded 7
# times, by delta (once more) and adds two terms (twice), so it must
# exceed gamma_7 over (1 - u)^10 (shrink10). The heat beside it: a heat
# term passes its product, the difference of the two and the final
# subtraction, which delta rise passes alone; their magnitudes round up to
# 6 times (shrink6).
rise = (1 + e1) * (1 + e2) * (1 + e3) * (1 + e4) * (1 + e5) * (1 + e6) * (1 + e7) - 1;
riseHeat = (1 + p1) * (1 + a1) * (1 + a2) - 1;

# 3b. A midpoint near us in the rise form, delta B(m, us) - heat, all in
# double-double with delta exact. A term m^2 m of B passes m + us (plus a
# double), m^2, the sum with us^2, the product by m + us, the three sums
# to B (the last plus a double), then the product by delta and the
# difference with the heat; a term b m^2 passes m^2, two sums, the product
# by b (times a double) and the same five after; a heat term its product,
# the difference of the two and the final difference. The magnitude sums
# round up to 10 times (shrink10).
riseCompareCube = (1 + f1) * (1 + g1) * (1 + a1) * (1 + g2) * (1 + a2) * (1 + a3) * (1 + f2) * (1 + g3)
    * (1 + a4) - 1;
riseCompareB = (1 + g1) * (1 + a1) * (1 + a2) * (1 + p1) * (1 + a3) * (1 + a4) * (1 + f2) * (1 + g3)
    * (1 + a5) - 1;
riseCompareHeat = (1 + p1) * (1 + a1) * (1 + a2) - 1;

# 4. Tiny roots, N / d with N = d Ts + q R^2 - q r^2: a term's product
# (3u^2 at most), two double-double sums, the division by d (3u^2); the
# model's own 2^-101 of the magnitude sum M / d beside it. The bound
# multiplies M / d, which leaves out the lo parts (2^-52) and rounds three
# times.
linearChain = (1 + p1) * (1 + a1) * (1 + a2) * (1 + v1) - 1;
linearShrink = (1 - 1b-52) * (1 - u) * (1 - u) * (1 - u);

# 5. Huge roots. K0 = Ts^4 + q R^2 - q r^2: a term's products (7u^2 at
# most), two sums; the bound multiplies M, rounded twice.
quarticChain = (1 + m1) * (1 + a1) * (1 + a2) - 1;
quarticShrink = (1 - u) * (1 - u);
# The fourth root's step from v0 within 1.76u of k^(1/4): Newton's own
# error 1.5 (1 + 2u)^2 (1.76u)^2, f's error (7u^2 and 3u^2 + 13u^3 of about
# 2 v0^4) over 4 v0^3, and the quotient's four roundings and the dropped
# f.lo on a step of at most 2u; all against v0, which is within 2u of v.
newton = 1.5 * (1 + 2 * u) * (1 + 2 * u) * (1.76 * u) * (1.76 * u);
fError = (7b-106 + 2.01 * 3.69779e-32) / 4;
quotient = ((1 + q1) * (1 + q2) * (1 + q3) * (1 + q4) * (1 + q5) - 1) * 2 * u;
rootShrink = 1 - 2 * u;

# 6. A certified step from x (certify). The slope in doubles: a term passes
# at most 7 roundings; its magnitude sum rounds down at most 6 times.
slope = (1 + e1) * (1 + e2) * (1 + e3) * (1 + e4) * (1 + e5) * (1 + e6) * (1 + e7) - 1;
# predicted = p.hi + d slope in doubles, the product rounded (e1) and the
# sum (e2): the error is e2 of p.hi and (1 + e1)(1 + e2) - 1 of d slope,
# whose bound multiplies the rounded product, at least (1 - u) of it.
predictedStep = (1 + e1) * (1 + e2) - 1;
shrink1 = 1 - u;
# The least slope S' = ((S (1 - k) (1 + l1) - sE) (1 + l2) - C (1 + l3)(1 + l4))
# (1 + l5), over S: with s = sE / S and c = C / S (C the curvature term
# before its two roundings), and diff = (S' / (1 + l5)) / S. Where S' > 0,
# diff is in [0, 1], s below (1 + u) and c below (1 + u)^2 / (1 - u)^2; S'
# is at most S - sE - C exactly when this is at most 0:
leastSlope = diff * l5 + ((1 - @KLEASTSLOPEMARGIN@) * (1 + l1) * (1 + l2) - 1) - s * l2
    - c * ((1 + l3) * (1 + l4) - 1);
# The residual: each term passes at most 6 roundings, the product by
# 1 + kResidualMargin one more; the result is at least the exact residual
# when this is at least 1:
residual = shrink6 * (1 - u) * (1 + @KRESIDUALMARGIN@);
# The step's reach: big = |x| (1 + k) rounded, at least |x| (1 + k)(1 - u),
# covers |x| (1 + 2^-20 + 2^-52) when this is at least 0; the half-gap of
# next, at most u |x| (1 + 2^-20), is below k' big when k' (1 + k)(1 - u)
# is at least u (1 + 2^-20).
stepReach = (1 + @KSTEPREACH@) * (1 - u) - (1 + 1b-20 + 1b-52);
halfGap = @KHALFGAPBOUND@ * (1 + @KSTEPREACH@) * (1 - u) - u * (1 + 1b-20);

# 7. The batch kernel's quick test, in doubles, a mulAdd counted as two
# roundings. Phi's paths pass at most 9 roundings, its magnitude sum M' at
# most 12 and the bound's sum one more.
quick = (1 + e1) * (1 + e2) * (1 + e3) * (1 + e4) * (1 + e5) * (1 + e6) * (1 + e7) * (1 + e8) * (1 + e9) - 1;
shrink13 = shrink6 * shrink6 * (1 - u);
# P1 within gamma_6 of P1a, which is computed with 6 roundings.
quickP1 = (1 + e1) * (1 + e2) * (1 + e3) * (1 + e4) * (1 + e5) * (1 + e6) - 1;
# The reach Tb = (|e| + k m) rounded twice, m = max(|e|, |x|), against
# |e| (1 + u) / (1 - u) + u |x|: with re = |e| / m and rx = |x| / m, Tb is
# above it when this is at least 0.
quickReach = re * ((1 - u) * (1 - u) - (1 + u) / (1 - u)) + @KQUICKREACH@ * (1 - u) * (1 - u) - u * rx;
# The drop, 7 roundings down on a path and the product by 1 + k, at least
# its exact value when this is at least 1.
quickDrop = shrink6 * (1 - u) * (1 - u) * (1 + @KQUICKDROPMARGIN@);
# The margin's three roundings up against the sum's one down: at most 1.
quickGap = (1 + u) * (1 + u) * (1 + u) * (1 - @KQUICKGAPMARGIN@) / (1 - u);

# 8. The double-double test: Phi's paths pass at most 10 roundings, its
# magnitude sum 11 with the bound's own.
doubleDouble = (1 + e1) * (1 + e2) * (1 + e3) * (1 + e4) * (1 + e5) * (1 + e6) * (1 + e7) * (1 + e8) * (1 + e9)
    * (1 + e10) - 1;
shrink11 = shrink10 * (1 - u);

# 9. The large-rise test: at most 8 double-double operations on a path,
# each within v = 8.002u^2 (its prose at addDD and mulDD); the magnitude sum
# rounds 10 times, the bound's sum once, and the low part of G takes u.
largeRise = (1 + y1) * (1 + y2) * (1 + y3) * (1 + y4) * (1 + y5) * (1 + y6) * (1 + y7) * (1 + y8) - 1;
shrink12 = shrink6 * shrink6;

# 10. roundScaled() in scaled_path.cpp: the root lies within |w.lo| + err of
# c (units of 2^S); (|w.lo| + err)(1 + kScaledNormalMargin), rounded twice,
# is above that when the first is at least 1. Below the normal range, f =
# (wh - n) + wl rounded once, so the root's offset from n is within |f| (1 +
# u) + errw, below (|f| + errw)(1 + kScaledSubnormalMargin) rounded twice
# when the second is at least 1.
scaledNormal = (1 - u) * (1 - u) * (1 + @KSCALEDNORMALMARGIN@);
scaledSubnormal = (1 - u) * (1 - u) * (1 + @KSCALEDSUBNORMALMARGIN@) / (1 + u);

{ h1 in [-1b-105, 1b-105] /\ h2 in [-7b-106, 7b-106] /\ h3 in [-1b-105, 1b-105]
  /\ h4 in [-7b-106, 7b-106] /\ h5 in [-1b-105, 1b-105] /\ h6 in [-7b-106, 7b-106]
  /\ h7 in [-3.69779e-32, 3.69779e-32] /\ h8 in [-3.69779e-32, 3.69779e-32]
  /\ s1 in [-1b-53, 1b-53] /\ s2 in [-1b-53, 1b-53] /\ s3 in [-1b-53, 1b-53] /\ s4 in [-7b-106, 7b-106]
  /\ r1 in [-7b-106, 7b-106] /\ w in [-2.478e-32, 2.478e-32]
  /\ f1 in [-1b-105, 1b-105] /\ f2 in [-1b-105, 1b-105]
  /\ g1 in [-7b-106, 7b-106] /\ g2 in [-7b-106, 7b-106] /\ g3 in [-7b-106, 7b-106]
  /\ e1 in [-1b-53, 1b-53] /\ e2 in [-1b-53, 1b-53] /\ e3 in [-1b-53, 1b-53] /\ e4 in [-1b-53, 1b-53] /\ e5 in [-1b-53, 1b-53] /\ e6 in [-1b-53, 1b-53]
  /\ e7 in [-1b-53, 1b-53]
  /\ p1 in [-3b-106, 3b-106] /\ a1 in [-3.69779e-32, 3.69779e-32] /\ a2 in [-3.69779e-32, 3.69779e-32]
  /\ a3 in [-3.69779e-32, 3.69779e-32] /\ a4 in [-3.69779e-32, 3.69779e-32] /\ a5 in [-3.69779e-32, 3.69779e-32]
  /\ v1 in [-3b-106, 3b-106] /\ m1 in [-7b-106, 7b-106]
  /\ q1 in [-1b-53, 1b-53] /\ q2 in [-1b-53, 1b-53] /\ q3 in [-1b-53, 1b-53] /\ q4 in [-1b-53, 1b-53]
  /\ q5 in [-1b-53, 1b-53]
  /\ l1 in [-1b-53, 1b-53] /\ l2 in [-1b-53, 1b-53] /\ l3 in [-1b-53, 1b-53] /\ l4 in [-1b-53, 1b-53]
  /\ l5 in [-1b-53, 1b-53] /\ diff in [0, 1] /\ s in [0, 1.000001] /\ c in [0, 1.000001]
  /\ e8 in [-1b-53, 1b-53] /\ e9 in [-1b-53, 1b-53] /\ e10 in [-1b-53, 1b-53]
  /\ re in [0, 1] /\ rx in [0, 1]
  /\ y1 in [-9.863227e-32, 9.863227e-32] /\ y2 in [-9.863227e-32, 9.863227e-32]
  /\ y3 in [-9.863227e-32, 9.863227e-32] /\ y4 in [-9.863227e-32, 9.863227e-32]
  /\ y5 in [-9.863227e-32, 9.863227e-32] /\ y6 in [-9.863227e-32, 9.863227e-32]
  /\ y7 in [-9.863227e-32, 9.863227e-32] /\ y8 in [-9.863227e-32, 9.863227e-32]
  ->
  |longest| / compareShrink <= @KERRORBOUND@
  /\ |shortSurface| / shrink10 <= @KERRORBOUND@
  /\ |shortHeat| / shrink10 <= @KERRORBOUND@
  /\ |shortB| / shrink6 <= @KSHORTCHAINBOUND@
  /\ |rise| / shrink10 <= @KRISEBOUND@
  /\ |riseHeat| / shrink6 <= @KRISEHEATBOUND@
  /\ |riseCompareCube| / shrink10 <= @KRISECOMPAREBOUND@
  /\ |riseCompareB| / shrink10 <= @KRISECOMPAREBOUND@
  /\ |riseCompareHeat| / shrink10 <= @KRISECOMPAREBOUND@
  /\ (|linearChain| + 1b-101) / linearShrink <= @KLINEARBOUND@
  /\ |quarticChain| / quarticShrink <= @KQUARTICSUMBOUND@
  /\ (newton + fError + |quotient|) / rootShrink <= @KQUARTICROOTBOUND@
  /\ |slope| / shrink6 <= @KSLOPEBOUND@
  /\ 1b-53 <= @KPREDICTEDBOUND@
  /\ |predictedStep| / shrink1 <= @KSTEPPRODUCTBOUND@
  /\ leastSlope <= 0
  /\ residual >= 1
  /\ stepReach >= 0
  /\ halfGap >= 0
  /\ |quick| / shrink13 <= @KQUICKBOUND@
  /\ |quickP1| / shrink6 <= @KQUICKP1BOUND@
  /\ quickReach >= 0
  /\ u / (1 - u) <= @KQUICKOFFSETBOUND@
  /\ quickDrop >= 1
  /\ quickGap <= 1
  /\ |doubleDouble| / shrink11 <= @KDOUBLEDOUBLEBOUND@
  /\ u * (1 + u) <= @KPRODUCTLOWBOUND@
  /\ |largeRise| / (shrink12 * (1 - u)) <= @KLARGERISEBOUND@
  /\ (1 + u) / (1 - u) - 1 <= @KLARGERISEREACH@
  /\ scaledNormal >= 1
  /\ scaledSubnormal >= 1 }

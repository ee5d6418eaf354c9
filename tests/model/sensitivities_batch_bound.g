# The error bounds and margins of the sensitivities' vector tests of their
# own (src/model/sensitivities_batch.cpp): the test for small rises (its
# residual's bound BG, the radius around its guessed rise, the correction
# delta's error dE and F'(T)'s eS), the test for large rises' radius in
# place of fastSensitivities()' half-gap (the rest of that test is
# sensitivities_bound.g's), exactSlope()'s 2^-100 and the quotients' K,
# checked with Gappa. CTest substitutes the constants as the source states
# them, so a constant the argument here does not cover fails the test.
# Argued at their lines only: the calculus (the mean value and Taylor
# bounds, F', F'' and F''' over magnitudes at X), the algebra of the
# magnitude stand-ins (A2 >= |P2|, every term of lo and of LH against its
# partial result), the floor 2^-900 for underflow, and the gate 2^-20's
# monotone use.
#
# The constants, where the source states them (check_bound.cmake; the
# gates' 1/4 and the radii's factor 2, plain literals, are pinned by the
# text the ties of kExactSlope and kRadius match):
#: kExactSlope sensitivities_batch.cpp ~ F1error = hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), F1a\);[^;]*;[^;]*hn::Le\(hn::Mul\(eSh, r0\), hn::Set\(d, 0.25\)\)\);
#: kExactSlope sensitivities_batch.cpp ~ eN3 = hn::Mul\(hn::Mul\(hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), P1a\)
#: kResidual sensitivities_batch.cpp ~ BG = mulAdd<D>\(hn::Set\(d, 0x1p(-[0-9]+)\), mulAdd<D>\(tt
#: kResidualSlope sensitivities_batch.cpp ~ mulAdd<D>\(hn::Set\(d, 0x1p(-[0-9]+)\), hn::Mul\(at, P1a\)
#: kResidualHeat sensitivities_batch.cpp ~ mulAdd<D>\(hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(h.hi\)
#: kRadius sensitivities_batch.cpp ~ reach = [^;]*hn::Set\(d, 2.0 \* \(1.0 \+ 0x1p(-[0-9]+)\)\)\);
#: kRadius sensitivities_batch.cpp ~ g = hn::Mul\(hn::Div\(aG, S0min\), hn::Set\(d, 2.0 \* \(1.0 \+ 0x1p(-[0-9]+)\)\)\);[^;]*;[^;]*;[^;]*hn::Le\(hn::Mul\(g, F2a\), hn::Mul\(S0min, hn::Set\(d, 0.25\)\)\)\);
#: kSpan sensitivities_batch.cpp ~ Y = hn::Mul\(hn::Add\(hn::Abs\(p.lo\), reach\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#: kSpan sensitivities_batch.cpp ~ X = hn::Mul\(hn::Add\(ax, Y\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#: kCorrection sensitivities_batch.cpp ~ BG\), r0\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\),
#: kCorrectionRound sensitivities_batch.cpp ~ hn::Set\(d, 1.0 \+ 0x1p-[0-9]+\),[^a-z]*hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(delta\)\)
#: kSlopeCurvature sensitivities_batch.cpp ~ Y, hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), F2a\)\), eS\);
#: kSlopeProduct sensitivities_batch.cpp ~ hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(F2e\)
#: kSlopeSum sensitivities_batch.cpp ~ hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(Sl\)
#: kSlopeCover sensitivities_batch.cpp ~ hn::Abs\(Sl\), eS\)\);[^a-z]*eS = hn::Mul\(eS, hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\)
#: kQuotientGate sensitivities_batch.cpp ~ small = hn::Set\(d, 0x1p(-[0-9]+)\);
#: kQuotientGate sensitivities_batch.cpp ~ hn::Le\(eSr, hn::Set\(d, 0x1p(-[0-9]+)\)\)\);
#: kQuotientFloor sensitivities_batch.cpp ~ K = [^;]*hn::Add\(hn::Set\(d, 0x1p(-[0-9]+)\), eSr\)
#: kQuotientFloor sensitivities_batch.cpp ~ K2 = [^;]*hn::Add\(hn::Set\(d, 0x1p(-[0-9]+)\), eSr\)
#: kQuotientSlope sensitivities_batch.cpp ~ K = hn::Mul\(mulAdd<D>\(sigma, hn::Add\(hn::Set\(d, 0x1p(-[0-9]+)\)
#: kQuotientSlope sensitivities_batch.cpp ~ K2 = hn::Mul\(mulAdd<D>\(sigma, hn::Add\(hn::Set\(d, 0x1p(-[0-9]+)\)
#: kQuotientMargin sensitivities_batch.cpp ~ K = [^;]*hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#: kQuotientMargin sensitivities_batch.cpp ~ K2 = [^;]*hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#: kQuotientMargin sensitivities_batch.cpp ~ P1a\), r0\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#: kQuotientMargin sensitivities_batch.cpp ~ magnitudeSlope\(d, vTs\)\), r0\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#
# The model, as in fast_path_bound.g: a double operation is exact times
# 1 + e, |e| <= u = 2^-53 (float<ieee_64,ne> in the normal range the tests'
# range checks keep), an error-free transformation exact, scaling by a
# power of two exact, mulAdd() two roundings (one with a fused
# multiply-add, which the model includes). An expression of + and * errs
# by at most gamma_k M (Higham, sec. 3.1), k the most roundings on a
# monomial's path, M the sum of the monomials' magnitudes; a sum or
# product of nonnegative terms computed is at least its exact value times
# (1 - u)^k, k the roundings on its longest path.
u = 1b-53;
shrink2 = (1 - u) * (1 - u);
shrink4 = shrink2 * shrink2;
shrink5 = shrink4 * (1 - u);
shrink6 = shrink4 * shrink2;
shrink8 = shrink4 * shrink4;
shrink9 = shrink8 * (1 - u);
shrink10 = shrink8 * shrink2;
shrink11 = shrink10 * (1 - u);
shrink14 = shrink10 * shrink4;
shrink24 = shrink8 * shrink8 * shrink8;
gamma5 = 5 * u / (1 - 5 * u);
gamma11 = 11 * u / (1 - 11 * u);

# 1. exactSlope(): lo over magnitudes at most u (1 + (1 + u) + ... + (1 +
# u)^5) F'~ (each of its six terms u times a partial result within (1 +
# u)^k of its magnitudes), within 6.001 u F'~; 5 roundings on lo's longest
# path, so lo errs by at most gamma_5 6.001 u F'~ <= 31 u^2 F'~, against
# kExactSlope F1a (and P1a), computed with 6 roundings (3b rounded up,
# mulAdd's product by 4 counted):
loMagnitude = u * (1 + (1 + u) + (1 + u) * (1 + u) + (1 + u) * (1 + u) * (1 + u)
    + (1 + u) * (1 + u) * (1 + u) * (1 + u) + (1 + u) * (1 + u) * (1 + u) * (1 + u) * (1 + u));

# 2. BG: G errs by at most gamma_11 M. Its three terms, each a computed
# stand-in below the exact one by its path's roundings: kResidual (|s| +
# t^2 (A2 + |t| (A3 + |t|))), 14 roundings (A2's 5 with 3b's, mulAdd()s,
# |s|'s own), above gamma_11 of M's |t1 - h1| and t^2 terms; kResidualSlope
# |t| P1a, 10 roundings (P1a's 6), above gamma_11 (|t2| + |t L1|) and |t|
# times L1's own error (|t2| <= u |t P1h|, P1h <= P1~ (1 + 6.01 u + 31
# u^2), |L1| <= 6.01 u P1~, its error 31 u^2 P1~ by 1); kResidualHeat
# |h1|, 4 roundings, above gamma_11 |LH| and LH's own error (|LH| <= u (2 +
# u) (1 + u)^2 |h1|, its error u^2 (1 + u) |h1| + u |LH|):
slopeTerms = gamma11 * (u * (1 + u) * (1 + 6.01 * u + 31 * u * u) + 6.01 * u) + 31 * u * u;
lhMagnitude = u * (2 + u) * (1 + u) * (1 + u);
heatTerms = gamma11 * lhMagnitude + u * u * (1 + u) + u * lhMagnitude;

# 3. The radii: r = (|G| + BG) r0 2 (1 + kRadius), |G| + BG rounded once
# and r0 = 1/Sh, the product twice, is at least 2 (|G| + BG) / Sh when
# this is at least 1 (the test for large rises: aG / S0min 2 (1 +
# kRadius), aG's two sums and the quotient's and product's roundings,
# likewise). Y = (|pl| + r) (1 + kSpan) and X = (|x| + Y) (1 + kSpan),
# two roundings each, at least their exact sums when this is at least 1:
radius = (1 + @KRADIUS@) * shrink4;
span = (1 + @KSPAN@) * shrink2;
# eSh computed is within shrink8 of its exact terms (F2a's 5 roundings with
# 6b's, Y F2a's, the two sums); eSh r0 <= 1/4 computed (two more, r0's and
# the product's) gives F' >= Sh (1 - 1/4 / shrink10) over the radius, above
# 0.7499 Sh, and r 0.7499 Sh > |G| + BG when twice this is above 1; the
# test for large rises' gate g F2a <= S0min / 4, with F2a's 5 and the two
# products', likewise:
slopeFloor = 1 - 0.25 / shrink10;

# 4. delta = -G r0 (two roundings, er and ed) against -G / Sh, over |delta|,
# within kCorrectionRound in dE (its sum's rounding counted); dE = (r eSh +
# BG) r0 (1 + kCorrection) + that, 6 roundings on its first term's path
# (the mulAdd()s', the product's, r0's), above (r eSh + BG) / Sh for the
# eSh computed when this is at least 1 (eSh's own shrink8 is eS's cover's,
# below):
deltaRound = |(1 + er) * (1 + ed) - 1| / ((1 + er) * (1 + ed));
correction = (1 + @KCORRECTION@) * shrink6;
# F2 = F''(x) in doubles: 5 roundings with 6b's, within gamma_5 F''~(|x|),
# against kSlopeCurvature F2a (F2a's 5); e's and F2e's roundings, u |e F2|
# + u |F2 e| <= 2u / (1 - u) |F2e|, within kSlopeProduct |F2e|; Sl's, u |Sl
# exact| <= u / (1 - u) |Sl|, within kSlopeSum |Sl|. eS's terms are exact
# sums over computed stand-ins, each within shrink24 of its exact value
# (the longest 14: eSh's 8 carried by dE, eS's own mulAdd()s and sums 5,
# the product by the cover's factor; F2a's 5 and F3a's 3 on shorter
# paths); the cover's (1 + kSlopeCover) makes up for them when this is at
# least 1:
slopeCover = (1 + @KSLOPECOVER@) * shrink24;

# 5. smallRiseQuotient(): over c0 Sh (c0 = N.hi r0 (1 + ec), r0 = (1 + er) /
# Sh), a = N.hi / (c0 Sh) - 1, b = N.lo / (c0 Sh) (n1 = N.lo / N.hi), gm =
# m.lo / (c0 Sh) (m = Sh c0 exactly, so N.hi - m.hi = c0 Sh (a + gm)
# exactly) and z = Sl / Sh, |z| = s*: N / S - c0 = c0 (a + b - z) / (1 +
# z). rest's roundings f1, f2, f3 (N.lo - m.lo, the product Sl c0 and the
# difference; f2 = 0 with a fused multiply-add), f4 (its sum) and w = rest
# r0 (1 + f5), k = (1 + f4)(1 + er)(1 + f5), give w / c0 below and the
# identity (N / S - c0 - w) / c0 = D0 + z D1 + z^2 / (1 + z), which Gappa
# checks as the rewriting at the end; |w / c0| <= W0 + s* W1. The exact N*
# / S* lies within (eN + |N / S| eS) / (|S| - eS) of N / S, |S| >= Sh (1 -
# s*), eS / Sh = eps. c0 + (w -+ E) rounded lies beyond N* / S* when that
# distance, |N / S - c0 - w| and u |w| come to at most E (1 - u), E (1 - u)
# >= |c0| K (1 - u)^3 + eN' (1 - u)^2, K computed >= (1 + kQuotientMargin)
# (sigma (2^-49 + sigma) (1 - u)^4 + (2^-101 + eSr) (1 - u)^3), sigma >=
# s* (1 - u)^2, eSr >= eps (1 - u)^2, eN' >= eN / Sh (1 - u)^3 (1 +
# kQuotientMargin). Term by term: D0 and u W0 against kQuotientFloor, D1
# and u W1 against kQuotientSlope, s*^2 / (1 - s*) against sigma^2, eps's
# against eSr, eN's against eN' (each increasing in s* and eps, which the
# gate kQuotientGate bounds; in the test for large rises sigma <= u (1 +
# u)^2, add() leaving |S.lo| <= u S.hi):
a = 1 / ((1 + er) * (1 + ec)) - 1;
b = n1 / ((1 + er) * (1 + ec));
z = zg * (1 + 1b-50);
k = (1 + f4) * (1 + er) * (1 + f5);
wc = ((a + gm) + ((b - gm) * (1 + f1) - z * (1 + f2)) * (1 + f3)) * k;
full = (a + b - z) / (1 + z) - wc;
D0 = a * (1 - k) + b * (1 - k * (1 + f1) * (1 + f3)) + gm * k * ((1 + f1) * (1 + f3) - 1);
D1 = -(a + b) / (1 + z) - 1 + k * (1 + f2) * (1 + f3);
split = D0 + z * D1 + z * z / (1 + z);
W0 = (|a + gm| + |b - gm| * (1 + f1) * (1 + f3)) * k;
W1 = (1 + f2) * (1 + f3) * k;
gate = @KQUOTIENTGATE@ * (1 + 1b-50);
margin = 1 + @KQUOTIENTMARGIN@;

{ er in [-1b-53, 1b-53] /\ ec in [-1b-53, 1b-53] /\ ed in [-1b-53, 1b-53] /\ n1 in [-1b-53, 1b-53]
  /\ gm in [-1b-53, 1b-53] /\ f1 in [-1b-53, 1b-53] /\ f2 in [-1b-53, 1b-53] /\ f3 in [-1b-53, 1b-53]
  /\ f4 in [-1b-53, 1b-53] /\ f5 in [-1b-53, 1b-53] /\ zg in [-@KQUOTIENTGATE@, @KQUOTIENTGATE@]
  ->
  loMagnitude / u <= 6.001
  /\ gamma5 * 6.001 / (31 * u) <= 1
  /\ 31 * u * u / shrink6 <= @KEXACTSLOPE@
  /\ gamma11 / shrink14 <= @KRESIDUAL@
  /\ slopeTerms / shrink10 <= @KRESIDUALSLOPE@
  /\ heatTerms / shrink4 <= @KRESIDUALHEAT@
  /\ radius >= 1
  /\ span >= 1
  /\ slopeFloor >= 0.7499
  /\ deltaRound / (1 - u) <= @KCORRECTIONROUND@
  /\ correction >= 1
  /\ gamma5 / shrink5 <= @KSLOPECURVATURE@
  /\ 2 * u / (1 - u) <= @KSLOPEPRODUCT@
  /\ u / (1 - u) <= @KSLOPESUM@
  /\ slopeCover >= 1
  /\ |full - split| <= 0
  /\ (|D0| + u * W0) / (margin * shrink6) <= @KQUOTIENTFLOOR@
  /\ (|D1| + u * W1) / (margin * shrink9) <= @KQUOTIENTSLOPE@
  /\ 1 / ((1 - gate) * margin * shrink11) <= 1
  /\ (1 + (|a + b| + gate) / (1 - gate)) / ((1 - 2 * gate) * margin * shrink8) <= 1
  /\ 1 / ((1 - 2 * gate) * margin * shrink5) <= 1 }

full -> split;

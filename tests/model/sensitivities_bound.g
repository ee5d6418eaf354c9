# The error bounds and margins of the sensitivities' double-double test
# (fastSensitivities() and certifiedQuotient() in
# src/model/sensitivities.cpp; sensitivities_batch.cpp repeats them lane by
# lane), checked with Gappa. CTest substitutes the constants as the source
# states them, so a constant the argument here does not cover fails the
# test. Proven here: each constant against the roundings and double-double
# errors it covers. Argued at their lines only: the calculus the bounds
# combine (T within the half-gap g of p, the mean value and Taylor bounds
# with F'' and F''' over magnitudes at X).
#
# The constants, found by their places in the scalar code and in its vector
# form (check_bound.cmake):
#: kSensG sensitivities.cpp ~ const double eG = 0x1p(-[0-9]+) \* \(magnitudeF
#: kSensS0 sensitivities.cpp ~ const double eS0 = 0x1p(-[0-9]+) \* magnitudeSlope\(X\)
#: kSensSurface sensitivities.cpp ~ 0x1p(-[0-9]+) \* magnitudeSlope\(std::fabs\(Ts\)\)
#: kSensXLow sensitivities.cpp ~ std::fabs\(p.hi\) \* \(1.0 \+ 0x1p(-[0-9]+)\) \+ g\)
#: kSensXReach sensitivities.cpp ~ \+ g\) \* \(1.0 \+ 0x1p(-[0-9]+)\)
#: kSensS0Shrink sensitivities.cpp ~ std::fabs\(S0.hi\) \* \(1.0 - 0x1p(-[0-9]+)\) - eS0
#: kSensCurvature sensitivities.cpp ~ F2error = 0x1p(-[0-9]+) \* F2a
#: kSensDelta sensitivities.cpp ~ / S0min \+ 0x1p(-[0-9]+) \* std::fabs\(delta\)
#: kSensProduct sensitivities.cpp ~ \+ 0x1p(-[0-9]+) \* std::fabs\(F2 \* delta\)
#: kSensSum sensitivities.cpp ~ \+ 0x1p(-[0-9]+) \* std::fabs\(S.hi\)\)
#: kSensCover sensitivities.cpp ~ std::fabs\(S.hi\)\)[^*]*\* \(1.0 \+ 0x1p(-[0-9]+)\)
#: kQuotientShrink sensitivities.cpp ~ std::fabs\(S.hi\) \* \(1.0 - 0x1p(-[0-9]+)\) - eS
#: kQuotientBound sensitivities.cpp ~ \(0x1p(-[0-9]+) \* ax \+
#: kQuotientReach sensitivities.cpp ~ ax \* \(1.0 \+ 0x1p(-[0-9]+)\) \* eS
#: kQuotientCover sensitivities.cpp ~ / smallest\) \* \(1.0 \+ 0x1p(-[0-9]+)\)
#: kQuotientGap sensitivities.cpp ~ \* 0.5 \* \(1.0 - 0x1p(-[0-9]+)\)
#: kSensG sensitivities_batch.cpp ~ eG = hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\)
#: kSensS0 sensitivities_batch.cpp ~ eS0 = hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), magnitudeSlope\(d, X0\)\)
#: kSensSurface sensitivities_batch.cpp ~ hn::Set\(d, 0x1p(-[0-9]+)\), magnitudeSlope\(d, vTs\)
#: kSensXLow sensitivities_batch.cpp ~ X0 = hn::Mul\(hn::Mul\(hn::Abs\(p.hi\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\)
#: kSensXReach sensitivities_batch.cpp ~ X0 = [^;]*, hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\);
#: kSensXLow sensitivities_batch.cpp ~ hn::Mul\(hn::Abs\(p.hi\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\), g\)
#: kSensXReach sensitivities_batch.cpp ~ , g\), hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\)
#: kSensS0Shrink sensitivities_batch.cpp ~ hn::Mul\(S0.hi, hn::Set\(d, 1.0 - 0x1p(-[0-9]+)\)\), eS0\)
#: kSensCurvature sensitivities_batch.cpp ~ F2error = hn::Add\(hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), F2a\)
#: kSensDelta sensitivities_batch.cpp ~ S0min\),[^a-z]*hn::Mul\(hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(delta\)\)
#: kSensProduct sensitivities_batch.cpp ~ hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(F2delta\)
#: kSensSum sensitivities_batch.cpp ~ hn::Set\(d, 0x1p(-[0-9]+)\), hn::Abs\(S.hi\)
#: kSensCover sensitivities_batch.cpp ~ hn::Abs\(S.hi\)\)\);[^a-z]*eS = hn::Mul\(eS, hn::Set\(d, 1.0 \+ 0x1p(-[0-9]+)\)\)
#
# The model, as in fast_path_bound.g: a double operation is exact times
# 1 + e, |e| <= u = 2^-53 (float<ieee_64,ne> in the normal range, which the
# ranges checked in fastSensitivities() keep), an error-free transformation
# exact, a double-double operation exact on its operands times 1 + e with
# |e| <= 7u^2 (double_double.hpp: plus a double 2u^2, plus a double-double
# 3u^2 + 13u^3, times a double 3u^2, times a double-double 7u^2). An
# expression of + and * errs by at most gamma_k M (Higham, sec. 3.1), k the
# most roundings on a monomial's path, M the sum of the monomials'
# magnitudes; a sum or product of nonnegative terms computed is at least
# its exact value times (1 - u)^k, k the roundings on its longest path.
u = 1b-53;
shrink4 = (1 - u) * (1 - u) * (1 - u) * (1 - u);
shrink5 = shrink4 * (1 - u);
shrink8 = shrink4 * shrink4;

# 1. G(p) = F(p) - (F(Ts) + H), H = (R R) q: at most 8 double-double
# operations on a monomial's path (F(Ts)'s 6, + H, the difference), so
# within gamma_8(7u^2) of M = F~(|p|) + F~(|Ts|) + |H|. M' computed from
# X >= |p| (below): F~'s 6 roundings, the two sums, |H| <= |H.hi| (1 + u) /
# (1 - 3u^2) within two more; eG = kSensG M' (exact) covers it when this is
# at most kSensG:
gChain = (1 + y1) * (1 + y2) * (1 + y3) * (1 + y4) * (1 + y5) * (1 + y6) * (1 + y7) * (1 + y8) - 1;
# 2. F'(p) = ((4p + 3b) p + 2c) p + d in double-doubles (4p exact, 3b the
# exact pair kB3 + kB3Low): 5 operations, within gamma_5(7u^2) of F'~(|p|),
# against kSensS0 F'~(X) computed with 5 roundings (3b rounded up, above
# 3|b|); the same for F'(Ts) against kSensSurface F'~(|Ts|).
sChain = (1 + y1) * (1 + y2) * (1 + y3) * (1 + y4) * (1 + y5) - 1;
# 3. X = (|p.hi| (1 + kSensXLow) + g) (1 + kSensXReach), rounded thrice, is
# at least |p.hi| (1 + u) + g >= |p| + g, above every point between p and T,
# when both of these are at least 1:
xLow = (1 + @KSENSXLOW@) * (1 - u) * (1 - u) * (1 - u) * (1 + @KSENSXREACH@) / (1 + u);
xReach = (1 - u) * (1 - u) * (1 + @KSENSXREACH@);
# 4. S0min = |S0.hi| (1 - kSensS0Shrink) - eS0, rounded twice, is at most
# (|S0.hi| (1 - kSensS0Shrink)(1 + u) - eS0)(1 + u), below |S0.hi| (1 - u) -
# eS0 <= |S0| - eS0 <= |F'(p)| when this is at most 1 (and likewise
# certifiedQuotient()'s smallest, below |S| - eS, with kQuotientShrink):
s0Shrink = (1 - @KSENSS0SHRINK@) * (1 + u) * (1 + u) + u;
quotientShrink = (1 - @KQUOTIENTSHRINK@) * (1 + u) * (1 + u) + u;
# 5. delta = -G.hi / S0.hi rounded against -G / S0: with G = G.hi (1 + g1),
# S0 = S0.hi (1 + s1) and the quotient's rounding e1, all within u, their
# distance over |delta| is this, within kSensDelta:
delta = ((1 + g1) / (1 + s1) - (1 + e1)) / (1 + e1);
# 6. F2 = F''(p.hi) = (12 p.hi + 6b) p.hi + 2c in doubles, 6b rounded as a
# constant: 4 roundings on a path, within gamma_4 of F''~(|p.hi|) <=
# F''~(X), against kSensCurvature F2a, F2a = F''~(X) computed with 4
# roundings:
curvatureChain = (1 + c1) * (1 + c2) * (1 + c3) * (1 + c4) - 1;
# 7. S = S0 + F2 delta: the product's rounding is within u of its rounded
# value (kSensProduct |F2 delta|); the double-double sum's within 2u^2 of the
# exact sum, at most |S.hi| (1 + u) / (1 - 2u^2) (kSensSum |S.hi|):
sumTerm = 1b-105 * (1 + u) / (1 - 1b-105);
# 8. eS's terms are computed over nonnegative numbers (the divisor S0min
# below its exact stand-in, 4), with at most 24 roundings on a path (eG's
# sum with g (eS0 + g F2a), the quotient by S0min, the sum with delta's
# term, the product by F2a, five sums, the factor's own product); times
# (1 + kSensCover) the result is above their exact sum when this is at
# least 1:
shrink24 = shrink8 * shrink8 * shrink8;
sCover = shrink24 * (1 - u) * (1 + @KSENSCOVER@);

# 9. certifiedQuotient(N, eN, S, eS): with N = N.hi (1 + a1), S = S.hi
# (1 + a2), c0 = (N.hi / S.hi)(1 + e1), S c0 within 3u^2 (e2), the
# difference within 3u^2 + 13u^3 (e3), rest.hi = rest / (1 + a4) and the
# quotient rest.hi / S.hi rounded (e4), v = c0 + that (exact); over
# rho = N.hi / S.hi,
#     rest / (rho S.hi) = Dd (1 + e3),  Dd = (1 + a1) - (1 + a2)(1 + e1)(1 + e2),
#     v / rho = (1 + e1) + Dd k,  k = (1 + e3)(1 + e4) / (1 + a4),
#     (v - N / S) / rho = Dd (k - 1 / (1 + a2)) - (1 + e1) e2,
# so |v - N / S| over |v|, times 1 + u (|v| <= |v.hi| (1 + u)), is within
# kQuotientBound when this is:
Dd = (1 + a1) - (1 + a2) * (1 + e1) * (1 + e2);
k = (1 + e3) * (1 + e4) / (1 + a4);
quotient = |Dd * (k - 1 / (1 + a2)) - (1 + e1) * e2| / |(1 + e1) + Dd * k| * (1 + u);
# Then |N / S| <= |v| (1 + kQuotientBound) <= ax (1 + u)(1 + kQuotientBound),
# within ax (1 + kQuotientReach) when this is at most 1:
quotientReach = (1 + u) * (1 + @KQUOTIENTBOUND@) - @KQUOTIENTREACH@;
# The exact N* / S* lies within |v.lo| + kQuotientBound ax (1 + u) + (eN +
# ax (1 + kQuotientReach) eS) / smallest of v.hi. The error computed, 6
# roundings on a path with the factor's own, is at least (1 - u)^6 (1 +
# kQuotientCover) times its exact terms; |v.lo| + error, rounded, at least
# (1 - u) of itself. Below gap = g- (1 - kQuotientGap) (exact: g-, the
# half-gap below |v.hi|, is a power of two, the smaller one), the exact
# quotient is strictly within g- of v.hi, which is then its nearest double,
# when this is at least 1 and kQuotientGap is at least u:
quotientCover = (1 + @KQUOTIENTCOVER@) * shrink5 * (1 - u) * (1 - u) / ((1 - @KQUOTIENTGAP@) * (1 + u));

{ y1 in [-7b-106, 7b-106] /\ y2 in [-7b-106, 7b-106] /\ y3 in [-7b-106, 7b-106] /\ y4 in [-7b-106, 7b-106]
  /\ y5 in [-7b-106, 7b-106] /\ y6 in [-7b-106, 7b-106] /\ y7 in [-7b-106, 7b-106] /\ y8 in [-7b-106, 7b-106]
  /\ e1 in [-1b-53, 1b-53] /\ e2 in [-3b-106, 3b-106] /\ e3 in [-3.69779e-32, 3.69779e-32]
  /\ e4 in [-1b-53, 1b-53] /\ a1 in [-1b-53, 1b-53] /\ a2 in [-1b-53, 1b-53] /\ a4 in [-1b-53, 1b-53]
  /\ g1 in [-1b-53, 1b-53] /\ s1 in [-1b-53, 1b-53]
  /\ c1 in [-1b-53, 1b-53] /\ c2 in [-1b-53, 1b-53] /\ c3 in [-1b-53, 1b-53] /\ c4 in [-1b-53, 1b-53]
  ->
  |gChain| / shrink8 <= @KSENSG@
  /\ |sChain| / shrink5 <= @KSENSS0@
  /\ |sChain| / shrink5 <= @KSENSSURFACE@
  /\ xLow >= 1
  /\ xReach >= 1
  /\ s0Shrink <= 1
  /\ quotientShrink <= 1
  /\ |delta| <= @KSENSDELTA@
  /\ |curvatureChain| / shrink4 <= @KSENSCURVATURE@
  /\ u <= @KSENSPRODUCT@
  /\ sumTerm <= @KSENSSUM@
  /\ sCover >= 1
  /\ quotient <= @KQUOTIENTBOUND@
  /\ quotientReach <= 1
  /\ quotientCover >= 1
  /\ u <= @KQUOTIENTGAP@ }

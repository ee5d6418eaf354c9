#pragma once

// The part of Highway's interface that the batch kernel uses, over
// WebAssembly SIMD128 in float64x2 lanes: the page's build compiles
// model/batch.cpp and its -inl.h headers against this in place of Highway,
// whose WebAssembly target (as Debian packages it) has no float64
// arithmetic. One static target, no dispatch.
//
// Every operation is the one IEEE operation Highway's own targets perform
// (WebAssembly rounds to nearest, keeps subnormals), so the kernel's bounds
// hold as derived there. Min and Max are the pseudo-minimum and -maximum,
// which V8 compiles to one instruction; on a NaN they give the second
// operand, as x86's minpd and maxpd do, and a NaN fails every test it
// reaches either way.
//
// A tag Simd<T, K> stands for K vectors taken as one, each operation done
// on each in turn, and the kernel's tag is two: its tests are long chains
// of dependent operations (the quick test's about 40 deep), and two
// independent chains side by side keep the processor busy where one would
// wait on the last result (a third of the time per row, measured).

#ifndef __wasm_simd128__
#error "model/wasm/hwy/highway.h is for WebAssembly SIMD128 (-msimd128)"
#endif

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#define HWY_BEFORE_NAMESPACE() static_assert(true, "")
#define HWY_AFTER_NAMESPACE() static_assert(true, "")
#define HWY_NAMESPACE N_WASM128
#define HWY_INLINE inline __attribute__((always_inline))
#define HWY_NOINLINE __attribute__((noinline))
#define HWY_LIKELY(expr) __builtin_expect(!!(expr), 1)
// The widest tag's bytes: two vectors.
#define HWY_MAX_BYTES 32
#define HWY_NATIVE_FMA 0
// Highway's bit for WebAssembly SIMD128.
#define HWY_TARGET (1LL << 59)
#define HWY_ONCE 1
#define HWY_STATIC_DISPATCH(name) N_WASM128::name

namespace hwy::N_WASM128 {

template<class T, int K> struct Simd {
    static_assert(K >= 1 && 16 * K <= HWY_MAX_BYTES);
    using T_ = T;
    static constexpr int kVectors = K;
};
template<class T> using ScalableTag = Simd<T, 2>;

template<class T, int K> struct Vec128 {
    v128_t raw[K];
};
template<class T, int K> struct Mask128 {
    v128_t raw[K];
};

template<class D> using Vec = Vec128<typename D::T_, D::kVectors>;
template<class D> using Mask = Mask128<typename D::T_, D::kVectors>;

template<class D> using RebindToUnsigned = Simd<std::uint64_t, D::kVectors>;

template<class T, int K> constexpr std::size_t Lanes(Simd<T, K>)
{
    return K * (16 / sizeof(T));
}

#define RODTHERM_WASM_LAMBDA __attribute__((always_inline))

template<class T, int K> constexpr std::size_t MaxLanes(Simd<T, K> d)
{
    return Lanes(d);
}

// The result of f on each vector of the arguments in turn.
template<class R, int K, class F, class... A> HWY_INLINE R each(F f, const A &...a)
{
    R r;
    for (int k = 0; k < K; ++k)
        r.raw[k] = f(a.raw[k]...);
    return r;
}

template<int K> using VecD = Vec128<double, K>;
template<int K> using VecU = Vec128<std::uint64_t, K>;
template<int K> using MaskD = Mask128<double, K>;
template<int K> using MaskU = Mask128<std::uint64_t, K>;

template<int K> HWY_INLINE VecD<K> Set(Simd<double, K>, double x)
{
    VecD<K> r;
    for (int k = 0; k < K; ++k)
        r.raw[k] = wasm_f64x2_splat(x);
    return r;
}
template<int K> HWY_INLINE VecU<K> Set(Simd<std::uint64_t, K>, std::uint64_t x)
{
    VecU<K> r;
    for (int k = 0; k < K; ++k)
        r.raw[k] = wasm_i64x2_splat(static_cast<std::int64_t>(x));
    return r;
}
template<class T, int K> HWY_INLINE Vec128<T, K> Zero(Simd<T, K>)
{
    Vec128<T, K> r;
    for (int k = 0; k < K; ++k)
        r.raw[k] = wasm_i64x2_const(0, 0);
    return r;
}

template<class T, int K> HWY_INLINE Vec128<T, K> LoadU(Simd<T, K>, const T *p)
{
    Vec128<T, K> r;
    for (int k = 0; k < K; ++k)
        r.raw[k] = wasm_v128_load(p + k * (16 / sizeof(T)));
    return r;
}
template<class T, int K> HWY_INLINE Vec128<T, K> Load(Simd<T, K> d, const T *p)
{
    return LoadU(d, p);
}
template<class T, int K> HWY_INLINE void StoreU(Vec128<T, K> v, Simd<T, K>, T *p)
{
    for (int k = 0; k < K; ++k)
        wasm_v128_store(p + k * (16 / sizeof(T)), v.raw[k]);
}
template<class T, int K> HWY_INLINE void Store(Vec128<T, K> v, Simd<T, K> d, T *p)
{
    StoreU(v, d, p);
}

template<class T, class U, int K> HWY_INLINE Vec128<T, K> BitCast(Simd<T, K>, Vec128<U, K> v)
{
    return each<Vec128<T, K>, K>([](v128_t x) RODTHERM_WASM_LAMBDA { return x; }, v);
}
template<class T, class U, int K> HWY_INLINE Mask128<T, K> RebindMask(Simd<T, K>, Mask128<U, K> m)
{
    return each<Mask128<T, K>, K>([](v128_t x) RODTHERM_WASM_LAMBDA { return x; }, m);
}

// One operation of Highway's on one or two vector (or mask) types, as the
// intrinsic f on each vector.
#define RODTHERM_WASM_OP1(Result, Name, Arg, f)                                                                        \
    template<int K> HWY_INLINE Result<K> Name(Arg<K> a)                                                                \
    {                                                                                                                  \
        return each<Result<K>, K>([](v128_t x) RODTHERM_WASM_LAMBDA { return f(x); }, a);                              \
    }
#define RODTHERM_WASM_OP2(Result, Name, Arg, f)                                                                        \
    template<int K> HWY_INLINE Result<K> Name(Arg<K> a, Arg<K> b)                                                      \
    {                                                                                                                  \
        return each<Result<K>, K>([](v128_t x, v128_t y) RODTHERM_WASM_LAMBDA { return f(x, y); }, a, b);              \
    }

RODTHERM_WASM_OP2(VecD, Add, VecD, wasm_f64x2_add)
RODTHERM_WASM_OP2(VecD, Sub, VecD, wasm_f64x2_sub)
RODTHERM_WASM_OP2(VecD, Mul, VecD, wasm_f64x2_mul)
RODTHERM_WASM_OP2(VecD, Div, VecD, wasm_f64x2_div)
RODTHERM_WASM_OP1(VecD, Sqrt, VecD, wasm_f64x2_sqrt)
RODTHERM_WASM_OP1(VecD, Abs, VecD, wasm_f64x2_abs)
RODTHERM_WASM_OP1(VecD, Neg, VecD, wasm_f64x2_neg)
// pmin(b, a) = a < b ? a : b, and pmax(b, a) = b < a ? a : b: minpd(a, b) and maxpd(a, b).
#define RODTHERM_WASM_SWAPPED(f) [](v128_t x, v128_t y) RODTHERM_WASM_LAMBDA { return f(y, x); }
RODTHERM_WASM_OP2(VecD, Min, VecD, RODTHERM_WASM_SWAPPED(wasm_f64x2_pmin))
RODTHERM_WASM_OP2(VecD, Max, VecD, RODTHERM_WASM_SWAPPED(wasm_f64x2_pmax))

RODTHERM_WASM_OP2(VecU, Add, VecU, wasm_i64x2_add)
RODTHERM_WASM_OP2(VecU, Sub, VecU, wasm_i64x2_sub)
RODTHERM_WASM_OP2(VecU, And, VecU, wasm_v128_and)

RODTHERM_WASM_OP2(MaskD, Eq, VecD, wasm_f64x2_eq)
RODTHERM_WASM_OP2(MaskD, Lt, VecD, wasm_f64x2_lt)
RODTHERM_WASM_OP2(MaskD, Le, VecD, wasm_f64x2_le)
RODTHERM_WASM_OP2(MaskD, Gt, VecD, wasm_f64x2_gt)
RODTHERM_WASM_OP2(MaskD, Ge, VecD, wasm_f64x2_ge)
RODTHERM_WASM_OP2(MaskU, Eq, VecU, wasm_i64x2_eq)

template<class T, int K> HWY_INLINE Mask128<T, K> And(Mask128<T, K> a, Mask128<T, K> b)
{
    return each<Mask128<T, K>, K>([](v128_t x, v128_t y) RODTHERM_WASM_LAMBDA { return wasm_v128_and(x, y); }, a, b);
}
template<class T, int K> HWY_INLINE Mask128<T, K> Or(Mask128<T, K> a, Mask128<T, K> b)
{
    return each<Mask128<T, K>, K>([](v128_t x, v128_t y) RODTHERM_WASM_LAMBDA { return wasm_v128_or(x, y); }, a, b);
}
template<class T, int K> HWY_INLINE Mask128<T, K> Not(Mask128<T, K> m)
{
    return each<Mask128<T, K>, K>([](v128_t x) RODTHERM_WASM_LAMBDA { return wasm_v128_not(x); }, m);
}

template<class T, int K> HWY_INLINE Vec128<T, K> IfThenElse(Mask128<T, K> m, Vec128<T, K> yes, Vec128<T, K> no)
{
    return each<Vec128<T, K>, K>(
            [](v128_t c, v128_t y, v128_t n) RODTHERM_WASM_LAMBDA { return wasm_v128_bitselect(y, n, c); }, m, yes, no);
}
template<class T, int K> HWY_INLINE Vec128<T, K> IfThenElseZero(Mask128<T, K> m, Vec128<T, K> yes)
{
    return each<Vec128<T, K>, K>([](v128_t c, v128_t y) RODTHERM_WASM_LAMBDA { return wasm_v128_and(c, y); }, m, yes);
}

template<class T, int K> HWY_INLINE bool AllTrue(Simd<T, K>, Mask128<T, K> m)
{
    v128_t all = m.raw[0];
    for (int k = 1; k < K; ++k)
        all = wasm_v128_and(all, m.raw[k]);
    return wasm_i64x2_all_true(all);
}
template<class T, int K> HWY_INLINE std::size_t CountTrue(Simd<T, K>, Mask128<T, K> m)
{
    std::size_t count = 0;
    for (int k = 0; k < K; ++k)
        count += static_cast<std::size_t>(__builtin_popcount(wasm_i64x2_bitmask(m.raw[k])));
    return count;
}

} // namespace hwy::N_WASM128

#undef RODTHERM_WASM_OP1
#undef RODTHERM_WASM_OP2
#undef RODTHERM_WASM_SWAPPED
#undef RODTHERM_WASM_LAMBDA

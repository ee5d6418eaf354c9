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
#define HWY_MAX_BYTES 16
#define HWY_NATIVE_FMA 0
// Highway's bit for WebAssembly SIMD128.
#define HWY_TARGET (1LL << 59)
#define HWY_ONCE 1
#define HWY_STATIC_DISPATCH(name) N_WASM128::name

namespace hwy::N_WASM128 {

template<class T> struct Simd {
    using T_ = T;
};
template<class T> using ScalableTag = Simd<T>;

template<class T> struct Vec128 {
    v128_t raw;
};
template<class T> struct Mask128 {
    v128_t raw;
};

template<class D> using Vec = Vec128<typename D::T_>;
template<class D> using Mask = Mask128<typename D::T_>;

template<class D> using RebindToUnsigned = Simd<std::uint64_t>;

template<class T> constexpr std::size_t Lanes(Simd<T>)
{
    return 16 / sizeof(T);
}

HWY_INLINE Vec128<double> Set(Simd<double>, double x)
{
    return {wasm_f64x2_splat(x)};
}
HWY_INLINE Vec128<std::uint64_t> Set(Simd<std::uint64_t>, std::uint64_t x)
{
    return {wasm_i64x2_splat(static_cast<std::int64_t>(x))};
}
template<class T> HWY_INLINE Vec128<T> Zero(Simd<T>)
{
    return {wasm_i64x2_const(0, 0)};
}

template<class T> HWY_INLINE Vec128<T> Load(Simd<T>, const T *p)
{
    return {wasm_v128_load(p)};
}
template<class T> HWY_INLINE Vec128<T> LoadU(Simd<T>, const T *p)
{
    return {wasm_v128_load(p)};
}
template<class T> HWY_INLINE void Store(Vec128<T> v, Simd<T>, T *p)
{
    wasm_v128_store(p, v.raw);
}
template<class T> HWY_INLINE void StoreU(Vec128<T> v, Simd<T>, T *p)
{
    wasm_v128_store(p, v.raw);
}

template<class T, class U> HWY_INLINE Vec128<T> BitCast(Simd<T>, Vec128<U> v)
{
    return {v.raw};
}
template<class T, class U> HWY_INLINE Mask128<T> RebindMask(Simd<T>, Mask128<U> m)
{
    return {m.raw};
}

HWY_INLINE Vec128<double> Add(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_add(a.raw, b.raw)};
}
HWY_INLINE Vec128<double> Sub(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_sub(a.raw, b.raw)};
}
HWY_INLINE Vec128<double> Mul(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_mul(a.raw, b.raw)};
}
HWY_INLINE Vec128<double> Div(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_div(a.raw, b.raw)};
}
HWY_INLINE Vec128<double> Sqrt(Vec128<double> a)
{
    return {wasm_f64x2_sqrt(a.raw)};
}
HWY_INLINE Vec128<double> Abs(Vec128<double> a)
{
    return {wasm_f64x2_abs(a.raw)};
}
HWY_INLINE Vec128<double> Neg(Vec128<double> a)
{
    return {wasm_f64x2_neg(a.raw)};
}
// pmin(b, a) = a < b ? a : b, and pmax(b, a) = b < a ? a : b: minpd(a, b) and maxpd(a, b).
HWY_INLINE Vec128<double> Min(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_pmin(b.raw, a.raw)};
}
HWY_INLINE Vec128<double> Max(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_pmax(b.raw, a.raw)};
}

HWY_INLINE Vec128<std::uint64_t> Add(Vec128<std::uint64_t> a, Vec128<std::uint64_t> b)
{
    return {wasm_i64x2_add(a.raw, b.raw)};
}
HWY_INLINE Vec128<std::uint64_t> Sub(Vec128<std::uint64_t> a, Vec128<std::uint64_t> b)
{
    return {wasm_i64x2_sub(a.raw, b.raw)};
}
HWY_INLINE Vec128<std::uint64_t> And(Vec128<std::uint64_t> a, Vec128<std::uint64_t> b)
{
    return {wasm_v128_and(a.raw, b.raw)};
}

HWY_INLINE Mask128<double> Eq(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_eq(a.raw, b.raw)};
}
HWY_INLINE Mask128<double> Lt(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_lt(a.raw, b.raw)};
}
HWY_INLINE Mask128<double> Le(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_le(a.raw, b.raw)};
}
HWY_INLINE Mask128<double> Gt(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_gt(a.raw, b.raw)};
}
HWY_INLINE Mask128<double> Ge(Vec128<double> a, Vec128<double> b)
{
    return {wasm_f64x2_ge(a.raw, b.raw)};
}
HWY_INLINE Mask128<std::uint64_t> Eq(Vec128<std::uint64_t> a, Vec128<std::uint64_t> b)
{
    return {wasm_i64x2_eq(a.raw, b.raw)};
}

template<class T> HWY_INLINE Mask128<T> And(Mask128<T> a, Mask128<T> b)
{
    return {wasm_v128_and(a.raw, b.raw)};
}
template<class T> HWY_INLINE Mask128<T> Or(Mask128<T> a, Mask128<T> b)
{
    return {wasm_v128_or(a.raw, b.raw)};
}
template<class T> HWY_INLINE Mask128<T> Not(Mask128<T> m)
{
    return {wasm_v128_not(m.raw)};
}

template<class T> HWY_INLINE Vec128<T> IfThenElse(Mask128<T> m, Vec128<T> yes, Vec128<T> no)
{
    return {wasm_v128_bitselect(yes.raw, no.raw, m.raw)};
}
template<class T> HWY_INLINE Vec128<T> IfThenElseZero(Mask128<T> m, Vec128<T> yes)
{
    return {wasm_v128_and(m.raw, yes.raw)};
}

template<class T> HWY_INLINE bool AllTrue(Simd<T>, Mask128<T> m)
{
    return wasm_i64x2_all_true(m.raw);
}
template<class T> HWY_INLINE std::size_t CountTrue(Simd<T>, Mask128<T> m)
{
    return static_cast<std::size_t>(__builtin_popcount(wasm_i64x2_bitmask(m.raw)));
}

} // namespace hwy::N_WASM128

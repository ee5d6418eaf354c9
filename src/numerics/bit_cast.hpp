#pragma once

// std::bit_cast where the standard library has it. Debian's Emscripten ships
// a libc++ without it; its compiler has the same operation built in.

#include <bit>
#include <cstring>
#include <type_traits>

#if defined(__has_builtin)
#if __has_builtin(__builtin_bit_cast)
#define RODTHERM_HAS_BUILTIN_BIT_CAST 1
#endif
#endif
#ifndef RODTHERM_HAS_BUILTIN_BIT_CAST
#define RODTHERM_HAS_BUILTIN_BIT_CAST 0
#endif

namespace Rodtherm {

template<class To, class From> constexpr To bitCast(const From &from) noexcept
{
    static_assert(sizeof(To) == sizeof(From), "the same size");
    static_assert(std::is_trivially_copyable_v<To> && std::is_trivially_copyable_v<From>, "copyable as bytes");
#if defined(__cpp_lib_bit_cast)
    return std::bit_cast<To>(from);
#elif RODTHERM_HAS_BUILTIN_BIT_CAST
    return __builtin_bit_cast(To, from);
#else
    static_assert(std::is_trivially_default_constructible_v<To>);
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
#endif
}

} // namespace Rodtherm

#undef RODTHERM_HAS_BUILTIN_BIT_CAST

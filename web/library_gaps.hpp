#pragma once

// Read before every source of the page's build. Debian's Emscripten ships a
// libc++ that lacks std::bit_cast; its compiler has the same operation built
// in, with the same checks of size and copyability.

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template<class To, class From> constexpr To bit_cast(const From &from) noexcept
{
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif

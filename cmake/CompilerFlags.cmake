# What every build of Rodtherm compiles with, the native one and the page's
# through Emscripten alike: the language, the warnings and the rule for
# floating point. Included once per project, before its targets.
include_guard(DIRECTORY)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# Read by tests/cmake, which checks the flags below on every file, and by
# editors.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# The project's warnings, for its own targets only:
#   target_link_libraries(<target> PRIVATE rodtherm_warnings)
add_library(rodtherm_warnings INTERFACE)
target_compile_options(rodtherm_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
    -Wsuggest-override -Wzero-as-null-pointer-constant)

# The order of floating-point operations is part of every result: no
# contraction into FMA, no fast-math. The core's inline headers compile into
# each of its consumers, so the core passes this on as a PUBLIC usage
# requirement rather than it being a flag of the directory.
add_library(rodtherm_exact_floating_point INTERFACE)
target_compile_options(rodtherm_exact_floating_point INTERFACE -ffp-contract=off -fno-fast-math)

# Flags that would change floating-point results; refused wherever they come
# from, as the options above cannot undo all of them.
set(RODTHERM_FP_CHANGING_FLAGS
    "-Ofast|-ffast-math|-ffp-contract=(fast|on)|-funsafe-math-optimizations|-fassociative-math|-freciprocal-math|-ffinite-math-only|-fno-signed-zeros|-fno-trapping-math|-fcx-limited-range|-fexcess-precision|-mfpmath")
function(rodtherm_refuse_fp_flags flags origin)
    if(" ${flags} " MATCHES " (${RODTHERM_FP_CHANGING_FLAGS})[= ]")
        message(FATAL_ERROR "${origin} sets ${CMAKE_MATCH_1}, which changes floating-point results")
    endif()
endfunction()
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
rodtherm_refuse_fp_flags("${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
if(build_type)
    rodtherm_refuse_fp_flags("${CMAKE_CXX_FLAGS_${build_type}}" CMAKE_CXX_FLAGS_${build_type})
endif()

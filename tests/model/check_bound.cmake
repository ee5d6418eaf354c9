# Runs the Gappa argument tests/model/fast_path_bound.g with the constants
# as the fast path's and the batch kernel's sources in SOURCE_DIR
# (src/model) state them: a constant it does not cover, or
# one it cannot find, fails. With -DHALVED=ON it runs the argument once for
# each constant halved instead, the others as stated, and fails unless
# every one of those runs fails: each constant is as tight as the argument.
#   cmake -DGAPPA=... -DSOURCE_DIR=... -DARGUMENT=... -DOUTPUT=... [-DHALVED=ON] -P check_bound.cmake
set(names kErrorBound kShortChainBound kRiseBound kRiseHeatBound kRiseCompareBound
    kSlopeBound kPredictedBound kStepProductBound kLeastSlopeMargin kResidualMargin kStepReach kHalfGapBound
    kLinearBound kQuarticSumBound kQuarticRootBound
    kQuickBound kQuickP1Bound kQuickReach kQuickOffsetBound kQuickDropMargin kQuickGapMargin
    kDoubleDoubleBound kProductLowBound kLargeRiseBound kLargeRiseReach)
set(source "")
foreach(file IN ITEMS fast_path.cpp scaled_path.cpp batch-inl.h)
    file(READ "${SOURCE_DIR}/${file}" text)
    string(APPEND source "${text}")
endforeach()
file(READ "${ARGUMENT}" argument)
foreach(name IN LISTS names)
    string(REGEX MATCH "constexpr double ${name} = 0x1p(-[0-9]+);" found "${source}")
    if(NOT found)
        message(FATAL_ERROR "${name} is not a power of two 0x1p-N in the sources")
    endif()
    set(exponent_${name} ${CMAKE_MATCH_1})
endforeach()

# Whether Gappa proves the argument with the given constant's exponent
# lowered by one (none: as stated).
function(prove halved result)
    set(text "${argument}")
    foreach(name IN LISTS names)
        set(exponent ${exponent_${name}})
        if(name STREQUAL halved)
            math(EXPR exponent "${exponent} - 1")
        endif()
        string(TOUPPER "${name}" key)
        if(NOT text MATCHES "@${key}@")
            message(FATAL_ERROR "the argument does not use ${name}")
        endif()
        string(REPLACE "@${key}@" "1b${exponent}" text "${text}")
    endforeach()
    if(text MATCHES "@[A-Z]+@")
        message(FATAL_ERROR "a constant of the argument was not substituted")
    endif()
    file(WRITE "${OUTPUT}" "${text}")
    execute_process(COMMAND "${GAPPA}" -Eprecision=300 "${OUTPUT}" RESULT_VARIABLE status OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
    if(status EQUAL 0 AND NOT out MATCHES "Error")
        set(${result} TRUE PARENT_SCOPE)
    elseif(out MATCHES "some properties were not satisfied|no contradiction was found")
        set(${result} FALSE PARENT_SCOPE)
    else()
        message(FATAL_ERROR "Gappa does not read the argument:\n${out}")
    endif()
    set(gappa_output "${out}" PARENT_SCOPE)
endfunction()

if(NOT HALVED)
    prove("" proven)
    if(NOT proven)
        message(FATAL_ERROR "Gappa does not prove the bounds:\n${gappa_output}")
    endif()
    message(STATUS "Gappa proves every bound")
    return()
endif()
set(loose "")
foreach(name IN LISTS names)
    prove(${name} proven)
    if(proven)
        list(APPEND loose ${name})
        message(STATUS "${name} = 0x1p${exponent_${name}} halved is still proven")
    else()
        message(STATUS "${name} = 0x1p${exponent_${name}} halved is not proven")
    endif()
endforeach()
if(loose)
    message(FATAL_ERROR "looser than the argument proves: ${loose}")
endif()

# Debian's compiler and linker flags, as dpkg-buildflags gives them with all
# hardening on: fortify, stack protector, relro, bindnow. The build and source
# directories are mapped to "." so that debug data, and with it the build id,
# do not depend on where the tree was built.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

set(rodtherm_debian_flags)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(rodtherm_debian_${kind} "${flags}")
endforeach()

# The order and rounding of floating-point operations are part of the
# results; refuse any flag that would change them, and any choice of
# machine, as the packages are for every amd64.
rodtherm_refuse_fp_flags("${rodtherm_debian_CPPFLAGS} ${rodtherm_debian_CXXFLAGS}" dpkg-buildflags)
if(" ${rodtherm_debian_CPPFLAGS} ${rodtherm_debian_CXXFLAGS} " MATCHES " (-march|-mfma|-ffp-contract)[= ]")
    message(FATAL_ERROR "dpkg-buildflags sets ${CMAKE_MATCH_1}, which changes floating-point results")
endif()

# Ahead of the project's own options, so that -ffp-contract=off comes last.
string(PREPEND CMAKE_CXX_FLAGS
       "${rodtherm_debian_CPPFLAGS} ${rodtherm_debian_CXXFLAGS} "
       "-ffile-prefix-map=${PROJECT_BINARY_DIR}=. ")
foreach(kind EXE SHARED MODULE)
    string(PREPEND CMAKE_${kind}_LINKER_FLAGS "${rodtherm_debian_LDFLAGS} ")
endforeach()

# moc includes a header by its path relative to the build tree, which the
# prefix maps cannot rewrite and which goes into the debug data and so the
# build id; by its path under the include directories it is the same
# wherever the build tree lies.
set(CMAKE_AUTOMOC_PATH_PREFIX ON)

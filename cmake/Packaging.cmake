# make package: one Debian package per install component, dependencies from
# the binaries. Included at the end of the top level, after every install().
# Every install() names its COMPONENT; a package is added by
#   1. install(... COMPONENT <comp>) for each of its files,
#   2. set(CPACK_DEBIAN_<COMP>_PACKAGE_NAME ...) and
#      set(CPACK_DEBIAN_<COMP>_DESCRIPTION "synopsis\nlong description")
#      below (<COMP> upper case), plus _PACKAGE_SECTION, _PACKAGE_DEPENDS or
#      _PACKAGE_RECOMMENDS where the defaults do not fit,
#   3. its expected file list in tests/install/CMakeLists.txt.
# Its copyright, changelog and data/<package>.lintian-overrides (if any) are
# added here, into the package only.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME rodtherm)
set(CPACK_PACKAGE_VENDOR "The Rodtherm developers")
set(CPACK_PACKAGE_CONTACT "The Rodtherm developers <developers@rodtherm.org>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE rodtherm)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The long description every package starts with.
set(rodtherm_about "Rodtherm is a small, exact calculator for reactor engineers and students.
From the power density of the heat source, the radius of the rod and the
temperature of its surface it computes the temperature at the centre of a
plutonium-dioxide fuel rod: the real root of the quartic equation of the
model on the surface temperature's side of its minimum, correctly rounded.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME rodtherm-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "centre temperature of a plutonium-dioxide fuel rod, command line
${rodtherm_about}

This package holds rodtherm-cli, for scripts, CSV tables and radial
temperature profiles, and its AppStream metainfo. It needs no graphical
libraries.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME rodtherm)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "centre temperature of a plutonium-dioxide fuel rod, window
${rodtherm_about}

This package holds the window, in Russian, with its menu entry.")
# The window shares no file with rodtherm-cli, so it does not depend on it;
# the command comes along unless recommendations are off. Russian texts of Qt's own dialogs; the native
# Wayland platform; the SVG icon engine.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS
    "rodtherm-cli (= ${PROJECT_VERSION}), qt6-translations-l10n, qt6-wayland, libqt6svg6")

# The module is built for one Python minor version and one NumPy ABI; Debian
# names the latter in the numpy3 versions file.
if(Python3_FOUND)
    math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
    set(rodtherm_python_depends
        "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
    if(EXISTS /usr/share/numpy3/versions)
        file(STRINGS /usr/share/numpy3/versions numpy_abi REGEX "^abi ")
        file(STRINGS /usr/share/numpy3/versions numpy_min REGEX "^api-min-version ")
        string(REPLACE "abi " "" numpy_abi "${numpy_abi}")
        string(REPLACE "api-min-version " "" numpy_min "${numpy_min}")
        string(APPEND rodtherm_python_depends ", python3-numpy (>= ${numpy_min}), python3-numpy-abi${numpy_abi}")
    else()
        string(APPEND rodtherm_python_depends ", python3-numpy")
    endif()
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-rodtherm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "centre temperature of a plutonium-dioxide fuel rod, for NumPy
${rodtherm_about}

This package holds the Python 3 module rodtherm: center_temperature and
radial_temperature as NumPy ufuncs, which broadcast and work on dask
arrays, xarray and pandas objects unchanged, their inverses heat_density,
radius and surface_temperature, and radial profiles; with its README and
examples.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${rodtherm_python_depends}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed, python3-matplotlib")

get_cmake_property(rodtherm_components COMPONENTS)
if("Unspecified" IN_LIST rodtherm_components)
    message(FATAL_ERROR "An install() rule has no COMPONENT; every installed file belongs to a package")
endif()
foreach(component IN LISTS rodtherm_components)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    if(NOT package)
        message(FATAL_ERROR "Install component ${component} has no CPACK_DEBIAN_${upper}_PACKAGE_NAME")
    endif()
    # Debian's machine-readable copyright (the project's licence and the
    # notices of what is compiled in) and the changelog; EXCLUDE_FROM_ALL
    # keeps them out of a plain cmake --install.
    install(FILES ${PROJECT_SOURCE_DIR}/data/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_BINARY_DIR}/data/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    set(overrides ${PROJECT_SOURCE_DIR}/data/${package}.lintian-overrides)
    if(EXISTS ${overrides})
        install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
                COMPONENT ${component} EXCLUDE_FROM_ALL)
    endif()
endforeach()
set(CPACK_COMPONENTS_ALL ${rodtherm_components})
include(CPack)

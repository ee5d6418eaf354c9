# Builds the page through Emscripten into BINARY/site, configuring BINARY
# the first time:
#   cmake -DBINARY=build/web -P web/build_page.cmake
# A node that is not Debian's does not look in /usr/share/nodejs, where
# Emscripten's JavaScript tools find their modules.
if(NOT BINARY)
    message(FATAL_ERROR "BINARY is not set")
endif()
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
find_program(emcmake emcmake)
if(NOT emcmake)
    message(FATAL_ERROR "emcmake not found: install emscripten (scripts/install-deps.sh web)")
endif()
if(DEFINED ENV{NODE_PATH})
    set(ENV{NODE_PATH} "/usr/share/nodejs:$ENV{NODE_PATH}")
else()
    set(ENV{NODE_PATH} "/usr/share/nodejs")
endif()
if(NOT EXISTS "${BINARY}/CMakeCache.txt")
    execute_process(COMMAND ${emcmake} ${CMAKE_COMMAND} -S ${source} -B ${BINARY} -DCMAKE_BUILD_TYPE=Release
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
# An outer make's job server does not reach through this script.
unset(ENV{MAKEFLAGS})
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel ${jobs} COMMAND_ERROR_IS_FATAL ANY)

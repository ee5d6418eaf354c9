# The page: web/ is a CMake project of its own, configured through emcmake
# into build/web the first time and built into build/web/site by every build.
add_custom_target(rodtherm_web ALL
    COMMAND ${CMAKE_COMMAND} -DBINARY=${PROJECT_BINARY_DIR}/web -P ${PROJECT_SOURCE_DIR}/web/build_page.cmake
    COMMENT "Building the page through Emscripten"
    VERBATIM)
set(RODTHERM_SITE_DIR ${PROJECT_BINARY_DIR}/web/site)

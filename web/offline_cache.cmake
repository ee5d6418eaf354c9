# Writes SITE/sw.js from TEMPLATE: the list of FILES to keep for offline use
# and a cache name made from their contents.
set(digest "")
set(names "")
foreach(file IN LISTS FILES)
    file(SHA256 ${SITE}/${file} one)
    string(APPEND digest ${one})
    string(APPEND names "    \"./${file}\",\n")
endforeach()
string(SHA256 digest "${digest}")
string(SUBSTRING ${digest} 0 16 RODTHERM_CACHE_VERSION)
set(RODTHERM_CACHED_FILES "    \"./\",\n${names}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)

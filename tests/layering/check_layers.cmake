# Fails when a source file includes from a layer above its own; inside the logic library the
# domains use common and never the backend, which brings them together. With one include root (src/)
# every header is reachable by path, so the direction is checked here; Qt is kept out of the
# plain C++ layers by their link (a Qt include there does not compile).
#   cmake -DSOURCE_DIR=<repo>/src -P check_layers.cmake
set(rules
  "paths|channel/ logic/ app/ cli/ host/"
  "channel|paths/ logic/ app/ cli/ host/"
  "logic|app/ cli/ host/"
  "logic/common|logic/wire/ logic/local_data/ logic/caches/ logic/library/ logic/backend/"
  "logic/wire|logic/backend/"
  "logic/local_data|logic/backend/"
  "logic/caches|logic/backend/"
  "logic/library|logic/backend/"
  "cli|app/"
  "host|logic/ app/ cli/")
set(found "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 layer)
  list(GET parts 1 forbidden)
  string(REPLACE " " ";" forbidden "${forbidden}")
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      foreach(prefix IN LISTS forbidden)
        if(line MATCHES "\"${prefix}")
          file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
          string(APPEND found "  ${shown}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${found}")
endif()

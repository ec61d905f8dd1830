# Installs the build into a fresh prefix and checks that every program, manual
# page and the notes file land where the README and the manual pages say:
# programs in bin/, manual pages in share/man/man1/, the notes file in
# share/doc/valorn_maps/ (and not in bin/).
#   cmake -DBUILD=<build folder> -DPREFIX=<scratch folder> -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${output}")
endif()
set(programs vlatlas vlchamber vlgallery vlsheet vlinfo)
set(missing "")
foreach(program ${programs})
  if(NOT EXISTS "${PREFIX}/bin/${program}")
    list(APPEND missing "bin/${program}")
  endif()
  if(NOT EXISTS "${PREFIX}/share/man/man1/${program}.1")
    list(APPEND missing "share/man/man1/${program}.1")
  endif()
endforeach()
if(NOT EXISTS "${PREFIX}/share/doc/valorn_maps/vlchamber.txt")
  list(APPEND missing "share/doc/valorn_maps/vlchamber.txt")
endif()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()
# Nothing but the programs in bin/.
file(GLOB in_bin RELATIVE "${PREFIX}/bin" "${PREFIX}/bin/*")
list(SORT in_bin)
set(expected ${programs})
list(SORT expected)
if(NOT in_bin STREQUAL expected)
  message(FATAL_ERROR "bin/ holds ${in_bin}, not ${expected}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed: ${programs}, their manual pages and share/doc/valorn_maps/vlchamber.txt")

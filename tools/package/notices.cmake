# Writes the third-party notices of the Windows programs: for every library linked into tarnwick.exe and
# tarnwick-cli.exe, the copyright and licence texts of the Debian package it was built from.
#   cmake -DOUT=notices.txt -DVERSION=2.1.0.0 [-DDEPFILE=notices.d] -P notices.cmake
# The depfile names the files read, so that the notices follow an update of the Debian packages.
cmake_minimum_required(VERSION 3.25)

# library | what the programs use it for | Debian package | common licence the linked part refers to
set(libraries
  "RE2|regular expressions (built for MinGW-w64 from Debian's source package)|libre2-dev|"
  "zlib|Deflate compression|libz-mingw-w64-dev|"
  "minizip|ZIP archives (built for MinGW-w64 from Debian's source package)|libminizip-dev|"
  "Expat|XML parsing (built for MinGW-w64 from Debian's source package)|libexpat1-dev|"
  "nlohmann/json|JSON reading and writing (header-only)|nlohmann-json3-dev|"
  "MinGW-w64 runtime|start-up code, C runtime helpers and winpthreads, linked statically|mingw-w64-x86-64-dev|"
  "GCC runtime libraries|libgcc and libstdc++, linked statically under the GCC Runtime Library Exception|\
g++-mingw-w64-x86-64-posix|GPL-3"
)

foreach(var OUT VERSION)
  if(NOT ${var})
    message(FATAL_ERROR "notices.cmake: ${var} not set")
  endif()
endforeach()

string(REPEAT "=" 100 double_rule)
string(REPEAT "-" 100 rule)
set(text "Third-party software in Tarnwick ${VERSION}\n${double_rule}\n\n")
string(APPEND text "tarnwick.exe and tarnwick-cli.exe contain the libraries below. Each section names the library,\n"
                   "what Tarnwick uses it for and the Debian package it comes from, followed by that package's\n"
                   "copyright and licence texts.\n\n")
set(sections "")
set(read_files "")
foreach(entry IN LISTS libraries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 use)
  list(GET fields 2 package)
  list(GET fields 3 common_licence)
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" "${package}" OUTPUT_VARIABLE package_version
                  RESULT_VARIABLE rc ERROR_QUIET)
  set(copyright "/usr/share/doc/${package}/copyright")
  if(NOT rc EQUAL 0 OR NOT EXISTS "${copyright}")
    message(FATAL_ERROR "notices.cmake: the Debian package ${package} (${name}) is not installed")
  endif()
  string(APPEND text "  ${name}: ${use}\n")
  file(READ "${copyright}" body)
  string(APPEND sections "\n${rule}\n${name}\nDebian package ${package} ${package_version}, ${copyright}\n"
                         "${rule}\n\n${body}")
  list(APPEND read_files "${copyright}")
  if(common_licence)
    set(licence_file "/usr/share/common-licenses/${common_licence}")
    file(READ "${licence_file}" licence)
    string(APPEND sections "\n${name}: the licence text that the notice above refers to (${licence_file})\n\n"
                           "${licence}")
    list(APPEND read_files "${licence_file}")
  endif()
endforeach()

file(WRITE "${OUT}.tmp" "${text}${sections}")
file(RENAME "${OUT}.tmp" "${OUT}")
if(DEPFILE)
  list(JOIN read_files " " deps)
  file(WRITE "${DEPFILE}" "${OUT}: ${deps}\n")
endif()

# The release packages of the Windows build, in build/windows/dist/: the MSI installer and the portable zip,
# both named with the version. Target "packages", part of the default build. What ships are the programs of
# this build stripped of their symbols: the code the tests ran, without the debug information (the unstripped
# programs stay in bin/ for reading crash addresses).
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  message(STATUS "No release packages in a ${CMAKE_BUILD_TYPE} build")
  return()
endif()
find_program(TARNWICK_WIXL wixl)
if(NOT TARNWICK_WIXL)
  message(FATAL_ERROR "wixl (msitools) not found; run tools/setup.sh")
endif()

# Never change the upgrade code: it is what makes a newer package replace an older one.
set(TARNWICK_UPGRADE_CODE "6B0C5E52-3F1A-4D0E-9C57-2A8E6D14B7A3")
set(TARNWICK_PACKAGE_NAME "Tarnwick-${PROJECT_VERSION}")
set(TARNWICK_DIST_DIR "${CMAKE_BINARY_DIR}/dist")
set(TARNWICK_MSI "${TARNWICK_DIST_DIR}/${TARNWICK_PACKAGE_NAME}-x64.msi")
set(TARNWICK_ZIP "${TARNWICK_DIST_DIR}/${TARNWICK_PACKAGE_NAME}-x64-portable.zip")
# The files as they ship, in the folder that is the zip's top folder.
set(TARNWICK_STAGE_DIR "${CMAKE_BINARY_DIR}/package/${TARNWICK_PACKAGE_NAME}")
set(stage "${TARNWICK_STAGE_DIR}")
set(TARNWICK_PACKAGE_SRC "${CMAKE_SOURCE_DIR}/tools/package")

foreach(program tarnwick tarnwick-cli)
  add_custom_command(
    OUTPUT "${stage}/${program}.exe"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}"
    COMMAND ${CMAKE_STRIP} --strip-all -o "${stage}/${program}.exe" "$<TARGET_FILE:${program}>"
    DEPENDS ${program}
    COMMENT "Stripping ${program}.exe for the packages")
endforeach()
add_custom_command(
  OUTPUT "${stage}/THIRD-PARTY-NOTICES.txt"
  COMMAND ${CMAKE_COMMAND} -DOUT=${stage}/THIRD-PARTY-NOTICES.txt -DVERSION=${PROJECT_VERSION}
          -DDEPFILE=${CMAKE_BINARY_DIR}/package/notices.d -P "${TARNWICK_PACKAGE_SRC}/notices.cmake"
  DEPENDS "${TARNWICK_PACKAGE_SRC}/notices.cmake"
  DEPFILE "${CMAKE_BINARY_DIR}/package/notices.d"
  COMMENT "Collecting the third-party notices")
# The user guide gets the version and Windows line ends, so that every Notepad shows its lines; it is named
# .txt so that Windows opens it with a double click. The curated provider list is what "tarnwick-cli
# providers import" expects beside the program.
set(user_guide "${CMAKE_BINARY_DIR}/package/README.txt")
configure_file("${TARNWICK_PACKAGE_SRC}/README.txt.in" "${user_guide}" @ONLY NEWLINE_STYLE CRLF)
add_custom_command(
  OUTPUT "${stage}/README.txt" "${stage}/common-providers.json"
  COMMAND ${CMAKE_COMMAND} -E copy "${user_guide}" "${stage}/README.txt"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/data/common-providers.json" "${stage}/common-providers.json"
  DEPENDS "${user_guide}" "${CMAKE_SOURCE_DIR}/data/common-providers.json")
set(TARNWICK_ZIP_FILES tarnwick.exe tarnwick-cli.exe common-providers.json README.txt THIRD-PARTY-NOTICES.txt)
list(TRANSFORM TARNWICK_ZIP_FILES PREPEND "${stage}/" OUTPUT_VARIABLE staged)

list(TRANSFORM TARNWICK_ZIP_FILES PREPEND "${TARNWICK_PACKAGE_NAME}/" OUTPUT_VARIABLE zip_entries)
add_custom_command(
  OUTPUT "${TARNWICK_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${TARNWICK_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E tar cf "${TARNWICK_ZIP}" --format=zip ${zip_entries}
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/package"
  DEPENDS ${staged}
  COMMENT "Packing ${TARNWICK_PACKAGE_NAME}-x64-portable.zip")

# tarnwick_msi(OUTPUT VERSION): an installer of the staged programs that calls itself VERSION. The tests
# build one of an older version to see the upgrade replace it.
set(TARNWICK_ICON "${CMAKE_BINARY_DIR}/src/app/resources/tarnwick.ico")
function(tarnwick_msi output version)
  set(stage "${TARNWICK_STAGE_DIR}")
  string(UUID product_code NAMESPACE "${TARNWICK_UPGRADE_CODE}" NAME "Tarnwick ${version}" TYPE SHA1 UPPER)
  get_filename_component(dir "${output}" DIRECTORY)
  get_filename_component(name "${output}" NAME)
  # wixl finds source files by relative paths only.
  file(RELATIVE_PATH stage_dir "${CMAKE_BINARY_DIR}" "${stage}")
  file(RELATIVE_PATH icon_file "${CMAKE_BINARY_DIR}" "${TARNWICK_ICON}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND "${TARNWICK_WIXL}" --arch x64 -D Version=${version} -D ProductCode=${product_code}
            -D UpgradeCode=${TARNWICK_UPGRADE_CODE} -D StageDir=${stage_dir} -D IconFile=${icon_file}
            -o "${output}" "${TARNWICK_PACKAGE_SRC}/tarnwick.wxs"
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
    DEPENDS "${TARNWICK_PACKAGE_SRC}/tarnwick.wxs" "${stage}/tarnwick.exe" "${stage}/tarnwick-cli.exe"
            "${stage}/common-providers.json" "${stage}/THIRD-PARTY-NOTICES.txt" tarnwick  # and its icon
    COMMENT "Building ${name}")
endfunction()
tarnwick_msi("${TARNWICK_MSI}" "${PROJECT_VERSION}")

add_custom_target(packages ALL DEPENDS "${TARNWICK_MSI}" "${TARNWICK_ZIP}")

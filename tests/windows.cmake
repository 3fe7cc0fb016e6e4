# The Windows tests: the unit and window tests cross-built and run under Wine through CTest's
# cross-compiling emulator, against the same real peers as on Linux (openssl.exe beside
# the program; the Python servers and slapd are Linux programs, which the Windows test
# executables start through Wine and reach on 127.0.0.1).
#
# Every run makes its own Wine prefix (the fixture wine), keeps its server up and stops it at the
# end. Wine maps "/" to the drive Z:, so a host path P is "Z:P" for a Windows program.

set(TULM_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-lance --test ${TULM_WINEPREFIX})
# The program folder of the build holds the Qt, MinGW and OpenSSL DLLs; the test executables
# live beside it and take the plugins (offscreen platform, Schannel) from the toolchain. Wine
# keeps the host's QT_ variables from Windows programs and hands them on under the names
# WINEQT_...
set(tulm_wine_env
  "WINEPATH=Z:${CMAKE_BINARY_DIR}"
  "WINEQT_PLUGIN_PATH=Z:${TULM_WINDOWS_PREFIX}/qt/plugins"
  "WINEQT_QPA_PLATFORM=offscreen")

add_test(NAME wine_prefixe COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefixe cree ${TULM_WINEPREFIX})
add_test(NAME wine_arret COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-prefixe arrete ${TULM_WINEPREFIX})
set_tests_properties(wine_prefixe PROPERTIES FIXTURES_SETUP wine LABELS "unit;ui;e2e" TIMEOUT 900)
set_tests_properties(wine_arret PROPERTIES FIXTURES_CLEANUP wine LABELS "unit;ui;e2e")

# MinGW has no GoogleTest package: Debian's sources (googletest), built with the tests.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# iphlpapi: the process's own TCP connections (Sockets_Ouverts).
tulm_support("Z:" "Z:${CMAKE_BINARY_DIR}/openssl.exe" "_posix\\.cpp$" Qt6::Test gtest iphlpapi)
set(tulm_environnement ${tulm_wine_env})
set(tulm_fixtures wine)
# Beside the test executables, what they load from their own folder: Qt Test, which the program
# folder does not hold, and Qt's French texts.
set(tests_dll ${CMAKE_CURRENT_BINARY_DIR}/Qt6Test.dll)
set(tests_qm ${CMAKE_CURRENT_BINARY_DIR}/translations/qtbase_fr.qm)
add_custom_command(OUTPUT ${tests_dll} ${tests_qm}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TULM_WINDOWS_PREFIX}/qt/bin/Qt6Test.dll ${tests_dll}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TULM_QTBASE_FR} ${tests_qm}
  DEPENDS ${TULM_WINDOWS_PREFIX}/qt/bin/Qt6Test.dll ${TULM_QTBASE_FR} VERBATIM)
add_custom_target(tests_voisins DEPENDS ${tests_dll} ${tests_qm})
add_dependencies(testsupport tests_voisins)

# The tool that writes a program folder's account, for the end-to-end tests: beside the program.
add_executable(compte_ecrit tools/compte_ecrit.cpp)
target_link_libraries(compte_ecrit PRIVATE testsupport)
set_target_properties(compte_ecrit PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The tools that put a test authority among the machine's trusted roots, and that run the
# program as a service runs it, for the same tests.
add_executable(autorite_systeme tools/autorite_systeme.cpp)
target_link_libraries(autorite_systeme PRIVATE crypt32)
add_executable(station_service tools/station_service.cpp)
target_link_options(station_service PRIVATE -municode)
set_target_properties(autorite_systeme station_service PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# End to end: the program folder of the build copied onto the drive C: of a prefix of the test
# file's own (pytest makes it, and stops its server at the end), one entry per file so that the
# files run side by side.
file(GLOB e2e_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e_windows/test_*.py)
foreach(file ${e2e_files})
  get_filename_component(base ${file} NAME_WE)
  string(REPLACE "test_" "e2e_" name ${base})
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${file}
    --dossier-windows ${CMAKE_BINARY_DIR})
  # COST: ahead of the unit tests, which are short and fill the end of a parallel run.
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 1800 COST 1)
endforeach()

# The Windows tests: the unit tests of the plain code cross-built and run under Wine through
# CTest's cross-compiling emulator, against the same real peers as on Linux (openssl.exe beside
# the program; the Python servers and slapd are Linux programs, which the Windows test
# executables start through Wine and reach on 127.0.0.1).
#
# Every run makes its own Wine prefix (the fixture wine), keeps its server up and stops it at the
# end. Wine maps "/" to the drive Z:, so a host path P is "Z:P" for a Windows program.

set(TULM_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-lance ${TULM_WINEPREFIX})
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
set_tests_properties(wine_prefixe PROPERTIES FIXTURES_SETUP wine LABELS "unit;e2e" TIMEOUT 900)
set_tests_properties(wine_arret PROPERTIES FIXTURES_CLEANUP wine LABELS "unit;e2e")

# MinGW has no GoogleTest package: Debian's sources (googletest), built with the tests.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Saisie_Test drives windows with QTest, which the MinGW Qt does not build; the window tests stay
# on Linux. iphlpapi: the process's own TCP connections (Sockets_Ouverts).
tulm_support("Z:" "Z:${CMAKE_BINARY_DIR}/openssl.exe" "(_posix|Saisie_Test|Main_Test)\\.cpp$"
  gtest iphlpapi)

# The unit test files run here, and the cases left out of them, each with why. The others stay
# on Linux, built on POSIX calls: Fenetres (the X11 window search against Xvfb), Envoi_Console
# (a pseudo-terminal) and MedOutil_posix (owner-only modes, symbolic links, FIFOs, devices, names
# that are no UTF-8). The end-to-end tests under Wine cover their subjects with the real program.
set(tulm_unites_windows CPS_Aptitude CPS_Details CPS_Execution CPS_Unit Certificats_Charge
  Compte_Chiffre Courrier Deroulement_Envoi Empreinte Entetes HPRIM Journal_Envoi MedOutil Mime
  Options Ordre Signature_Laboratoire Smtp Smtp_Reponse TulmLdap Verrou)
# QFile::link makes a shortcut on Windows, no link, and the lock there is QLockFile's.
set(TULM_FILTRE_Verrou --gtest_filter=-Verrou.ALinkUnderItsNameGoesItsTargetUntouched)
# Windows keeps no POSIX permissions: the journal's owner-only mode is the profile folder's
# access list there.
set(TULM_FILTRE_Journal_Envoi --gtest_filter=-Journal.IsCreatedOwnerOnly*)
# Likewise the plain text's owner-only mode while the tool reads it.
set(TULM_FILTRE_CPS_Unit --gtest_filter=-Table/Smime_Outil.Outcome/PlainTextPrivate)
# Windows forbids control characters in file names.
set(TULM_FILTRE_Certificats_Charge
  --gtest_filter=-Table/Index_Table.TwoCalls/ControlCharacterInAFileNameGetsNoRecord)
# Windows forbids these characters (" * \ ...) in file names; the attachment's name is tested
# with the others.
set(TULM_FILTRE_Mime
  "--gtest_filter=-Noms/Nom_Parametre.NameAndFilenameLines/QuoteAndSpecialsPercentEncoded:Noms/Nom_Parametre.NameAndFilenameLines/BackslashPercentEncoded:Noms/Nom_Parametre.NameAndFilenameLines/AttributeCharsKept")
# Wine's crypt32/schannel does not build the chain to the authorities given to Qt
# ("Smtp Certificat AC"): every case that needs the test authority's chain accepted, or only
# one refusal reason beside it. Wine's schannel serves no TLS for Qt's server side either: the
# scripted server's TLS cases.
set(TULM_FILTRE_Smtp
  "--gtest_filter=-Cas/Smtp_Auth.OverTlsOnly/*:Cas/Smtp_Sans_Auth.*:Modes/Smtp_Taille.LargerThanAnnouncedIsNotSent/StartTls:Cas/Smtp_Certificat_Faible.*:Cas/Smtp_Tls_Faute.NothingOfTheAccountLeaves/CertificateFromAnotherAuthority:Cas/Smtp_Tls_Faute.NothingOfTheAccountLeaves/CertificateForAnotherName:Cas/Smtp_Tls_Faute.NothingOfTheAccountLeaves/ExpiredCertificate:Cas/Smtp_Tls_Faute.NothingOfTheAccountLeaves/TestAuthorityUnknownToTheSystem:Cas/Smtp_Tls_Faute.NothingOfTheAccountLeaves/AuthRefused")

file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/unit/test_*.cpp)
foreach(file ${files})
  get_filename_component(base ${file} NAME_WE)
  string(REPLACE "test_" "" unite ${base})
  if(NOT unite IN_LIST tulm_unites_windows)
    continue()
  endif()
  set(target unit_${unite})
  add_executable(${target} ${file})
  target_link_libraries(${target} PRIVATE testsupport)
  add_test(NAME ${target} COMMAND ${target} ${TULM_FILTRE_${unite}})
  set_tests_properties(${target} PROPERTIES LABELS unit ENVIRONMENT "${tulm_wine_env}"
    FIXTURES_REQUIRED wine TIMEOUT 600)
endforeach()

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
# file's own (pytest makes and stops it).
file(GLOB e2e_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e_windows/test_*.py)
foreach(file ${e2e_files})
  get_filename_component(base ${file} NAME_WE)
  string(REPLACE "test_" "e2e_" name ${base})
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider ${file}
    --dossier-windows ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 1800)
endforeach()

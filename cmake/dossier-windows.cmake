# The Windows program folder, laid out as windeployqt would: beside tulm-nimbra.exe the Qt,
# MinGW and OpenSSL DLLs, the plugins Qt loads (platform, style, TLS), Qt's French texts and
# openssl.exe. The build folder is one (as on Linux), and `cmake --install` makes another.
#
# Used from src/shell for the target tulm-nimbra; TULM_WINDOWS_PREFIX is the toolchain's cache.

set(_qt ${TULM_WINDOWS_PREFIX}/qt)
set(_ssl ${TULM_WINDOWS_PREFIX}/openssl)
# Where the compiler finds its own runtime: the posix flavour's folder, not the win32 one's.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE chemin OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(chemin "${chemin}" REALPATH)
  if(NOT EXISTS "${chemin}")
    message(FATAL_ERROR "${dll}: not found by ${CMAKE_CXX_COMPILER}")
  endif()
  list(APPEND _runtime "${chemin}")
endforeach()
find_file(TULM_QTBASE_FR qtbase_fr.qm PATHS /usr/share/qt6/translations NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# Puts the files into `dossier` of the program folder (. for its top).
function(tulm_dossier_windows dossier)
  foreach(fichier ${ARGN})
    if(NOT EXISTS "${fichier}")
      message(FATAL_ERROR "${fichier}: missing from the Windows toolchain")
    endif()
  endforeach()
  add_custom_command(TARGET tulm-nimbra POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${dossier}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARGN} ${CMAKE_BINARY_DIR}/${dossier}
    VERBATIM)
  install(FILES ${ARGN} DESTINATION ${dossier} COMPONENT Programme)
  # `cmake --install --strip` strips only targets: the toolchain's DLLs and openssl.exe keep
  # their debug sections (two thirds of the folder) otherwise.
  foreach(fichier ${ARGN})
    if(fichier MATCHES "\\.(dll|exe)$")
      get_filename_component(nom ${fichier} NAME)
      install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dossier}/${nom}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT Programme)
    endif()
  endforeach()
endfunction()

tulm_dossier_windows(. ${_qt}/bin/Qt6Core.dll ${_qt}/bin/Qt6Gui.dll ${_qt}/bin/Qt6Widgets.dll
  ${_qt}/bin/Qt6Network.dll ${_runtime}
  ${_ssl}/bin/openssl.exe ${_ssl}/bin/libcrypto-3-x64.dll ${_ssl}/bin/libssl-3-x64.dll)
tulm_dossier_windows(platforms ${_qt}/plugins/platforms/qwindows.dll)
tulm_dossier_windows(styles ${_qt}/plugins/styles/qwindowsvistastyle.dll)
tulm_dossier_windows(tls ${_qt}/plugins/tls/qschannelbackend.dll
  ${_qt}/plugins/tls/qcertonlybackend.dll)
tulm_dossier_windows(translations ${TULM_QTBASE_FR})
install(TARGETS tulm-nimbra RUNTIME DESTINATION . COMPONENT Programme)

# The installer, from the program folder as `cmake --install` lays it out:
#   cmake --build <build> --target installeur  gives Tulm-Nimbra-<version>-setup.exe there.
set(TULM_INSTALLEUR ${CMAKE_BINARY_DIR}/Tulm-Nimbra-${PROJECT_VERSION}-setup.exe)
add_custom_target(installeur
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/installation
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/installation --strip
          --component Programme
  COMMAND ${CMAKE_COMMAND} -DFICHIER=${CMAKE_BINARY_DIR}/installation/tulm-nimbra.exe
          -P ${PROJECT_SOURCE_DIR}/cmake/signature.cmake
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_BINARY_DIR}/installation -DVERSION=${PROJECT_VERSION}
          -DSORTIE=${TULM_INSTALLEUR} -DNSI=${PROJECT_SOURCE_DIR}/windows/Tulm-Nimbra.nsi
          -P ${PROJECT_SOURCE_DIR}/cmake/installeur.cmake
  COMMAND ${CMAKE_COMMAND} -DFICHIER=${TULM_INSTALLEUR} -P ${PROJECT_SOURCE_DIR}/cmake/signature.cmake
  DEPENDS tulm-nimbra
  BYPRODUCTS ${TULM_INSTALLEUR}
  VERBATIM)

# The per-machine package, from the program folder that the installer's target lays out:
#   cmake --build <build> --target msi  gives Tulm-Nimbra-<version>.msi there.
set(TULM_MSI ${CMAKE_BINARY_DIR}/Tulm-Nimbra-${PROJECT_VERSION}.msi)
add_custom_target(msi
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_BINARY_DIR}/installation -DVERSION=${PROJECT_VERSION}
          -DSORTIE=${TULM_MSI} -DWXS=${PROJECT_SOURCE_DIR}/windows/Tulm-Nimbra.wxs
          -P ${PROJECT_SOURCE_DIR}/cmake/msi.cmake
  COMMAND ${CMAKE_COMMAND} -DFICHIER=${TULM_MSI} -P ${PROJECT_SOURCE_DIR}/cmake/signature.cmake
  BYPRODUCTS ${TULM_MSI}
  VERBATIM)
add_dependencies(msi installeur)

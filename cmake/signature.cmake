# Signs a Windows file (an .exe, the setup, an .msi) with Authenticode, in place (cmake -P):
#   cmake -DFICHIER=<file> -P signature.cmake
# when the build is given a code-signing certificate through the environment:
#   TULM_SIGNATURE_P12                  the PKCS#12 file: the key, its certificate and chain
#   TULM_SIGNATURE_MOT_DE_PASSE         its password, or
#   TULM_SIGNATURE_MOT_DE_PASSE_FICHIER a file holding it (kept off the process list)
#   TULM_SIGNATURE_HORODATAGE           an RFC 3161 timestamp server's URL (optional): without
#                                       it the signature lapses with the certificate
# Without TULM_SIGNATURE_P12 the file stays unsigned and the script says so. Sign last: strip and
# any later change remove or break the signature. A failure stops the build.

if(NOT FICHIER OR NOT EXISTS "${FICHIER}")
  message(FATAL_ERROR "signature.cmake: no file to sign (-DFICHIER=${FICHIER})")
endif()
get_filename_component(nom ${FICHIER} NAME)
if("$ENV{TULM_SIGNATURE_P12}" STREQUAL "")
  message(STATUS "${nom} : non signé (aucun certificat de signature, TULM_SIGNATURE_P12)")
  return()
endif()
find_program(OSSLSIGNCODE osslsigncode REQUIRED)

set(passe "$ENV{TULM_SIGNATURE_MOT_DE_PASSE_FICHIER}")
set(prive "")
if(passe STREQUAL "")
  # The password given in the environment goes to the tool through a file of a private folder.
  string(RANDOM LENGTH 12 hasard)
  set(prive ${FICHIER}.signature-${hasard})
  file(MAKE_DIRECTORY ${prive})
  file(CHMOD ${prive} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(passe ${prive}/passe)
  file(WRITE ${passe} "$ENV{TULM_SIGNATURE_MOT_DE_PASSE}")
endif()
set(horodatage "")
if(NOT "$ENV{TULM_SIGNATURE_HORODATAGE}" STREQUAL "")
  set(horodatage -ts "$ENV{TULM_SIGNATURE_HORODATAGE}")
endif()
execute_process(
  COMMAND ${OSSLSIGNCODE} sign -pkcs12 "$ENV{TULM_SIGNATURE_P12}" -readpass ${passe}
          -n Tulm-Nimbra -h sha256 ${horodatage} -in ${FICHIER} -out ${FICHIER}.signe
  RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
if(prive)
  file(REMOVE_RECURSE ${prive})
endif()
if(NOT code EQUAL 0)
  file(REMOVE ${FICHIER}.signe)
  message(FATAL_ERROR "${nom} : la signature a échoué (osslsigncode) :\n${sortie}")
endif()
file(RENAME ${FICHIER}.signe ${FICHIER})
if(horodatage)
  message(STATUS "${nom} : signé et horodaté")
else()
  message(STATUS "${nom} : signé, sans horodatage (TULM_SIGNATURE_HORODATAGE)")
endif()

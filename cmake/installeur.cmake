# Makes the Windows installer from an installed program folder (cmake -P):
#   cmake -DSOURCE=<folder> -DVERSION=3.0 -DSORTIE=<setup.exe> -DNSI=<Tulm-Nimbra.nsi> -P installeur.cmake
# The list of files, written beside the output, serves both ways: installed by the installer
# (LISTE_POSE defined), deleted one by one by the uninstaller.

file(GLOB_RECURSE fichiers RELATIVE ${SOURCE} ${SOURCE}/*)
list(SORT fichiers)
set(pose "")
set(retrait "")
set(dossiers "")
foreach(f ${fichiers})
  get_filename_component(d ${f} DIRECTORY)
  string(REPLACE "/" "\\" fw "${f}")
  string(REPLACE "/" "\\" dw "${d}")
  string(APPEND pose "  SetOutPath \"$INSTDIR\\${dw}\"\n  File \"${SOURCE}/${f}\"\n")
  string(APPEND retrait "  Delete \"$INSTDIR\\${fw}\"\n")
  if(d)
    list(APPEND dossiers "${dw}")
  endif()
endforeach()
list(REMOVE_DUPLICATES dossiers)
list(SORT dossiers ORDER DESCENDING)
foreach(d ${dossiers})
  string(APPEND retrait "  RMDir \"$INSTDIR\\${d}\"\n")
endforeach()
get_filename_component(sortie_dossier ${SORTIE} DIRECTORY)
set(liste ${sortie_dossier}/installeur-fichiers.nsh)
file(WRITE ${liste} "!ifdef LISTE_POSE\n${pose}  SetOutPath \"$INSTDIR\"\n!else\n${retrait}!endif\n")
execute_process(COMMAND makensis -V2 -DVERSION=${VERSION} -DSORTIE=${SORTIE} -DFICHIERS=${liste} ${NSI}
                RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "makensis failed")
endif()

# Makes the per-machine MSI from an installed program folder (cmake -P):
#   cmake -DSOURCE=<folder> -DVERSION=3.0.0 -DSORTIE=<package.msi> -DWXS=<Tulm-Nimbra.wxs> -P msi.cmake
# with msitools: wixl-heat lists the folder's files, wixl builds the package, msibuild adds what
# wixl cannot write (component and action conditions, the same-version upgrade). The work files
# lie in a folder beside the output.

foreach(outil wixl wixl-heat msibuild msiinfo)
  find_program(OUTIL_${outil} ${outil} REQUIRED)
endforeach()
get_filename_component(sortie_dossier ${SORTIE} DIRECTORY)
get_filename_component(sortie_nom ${SORTIE} NAME_WE)
get_filename_component(source_parent ${SOURCE} DIRECTORY)
get_filename_component(source_nom ${SOURCE} NAME)
set(travail ${sortie_dossier}/${sortie_nom}.travail)
file(REMOVE_RECURSE ${travail})
file(MAKE_DIRECTORY ${travail})

function(msi_execute)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${source_parent} RESULT_VARIABLE code
                  ERROR_VARIABLE erreurs OUTPUT_VARIABLE sortie)
  # wixl warns of nothing it ignores in our source: a warning is a mistake made here.
  if(NOT code EQUAL 0 OR erreurs MATCHES "CRITICAL|WARNING")
    message(FATAL_ERROR "${ARGV0} failed:\n${erreurs}")
  endif()
  set(sortie "${sortie}" PARENT_SCOPE)
endfunction()

# The data folder's line of each choice; the program reads it as UTF-8 or plain ASCII.
file(WRITE ${travail}/utilisateur.txt "%LOCALAPPDATA%\\Tulm-Nimbra\r\n")
file(WRITE ${travail}/partagees.txt "%ProgramData%\\Tulm-Nimbra\r\n")

# Sources are read relative to the working folder: wixl refuses absolute ones.
file(GLOB_RECURSE fichiers RELATIVE ${source_parent} ${SOURCE}/*)
list(SORT fichiers)
list(JOIN fichiers "\n" liste)
file(WRITE ${travail}/fichiers.txt "${liste}\n")
msi_execute(${OUTIL_wixl-heat} --var var.SourceDir -p ${source_nom}/ -x tulm-nimbra.exe
            --directory-ref INSTALLDIR --component-group CG.Programme --win64
            INPUT_FILE ${travail}/fichiers.txt)
file(WRITE ${travail}/fichiers.wxs "${sortie}")
file(RELATIVE_PATH donnees ${source_parent} ${travail})
msi_execute(${OUTIL_wixl} -a x64 -D Version=${VERSION} -D SourceDir=${source_nom} -D Win64=yes
            -D Donnees=${donnees} -o ${SORTIE}.nouveau ${WXS} ${travail}/fichiers.wxs)

set(msi ${SORTIE}.nouveau)
foreach(requete
    "UPDATE Component SET Condition='DONNEES<>\"PARTAGEES\"' WHERE Component='C.DonneesUtilisateur'"
    "UPDATE Component SET Condition='DONNEES=\"PARTAGEES\"' WHERE Component='C.DonneesPartagees'"
    "UPDATE Component SET Condition='DONNEES=\"PARTAGEES\"' WHERE Component='C.DossierPartage'"
    "UPDATE InstallExecuteSequence SET Condition='NOT DONNEES AND DONNEES_PRECEDENTES' WHERE Action='Donnees.Reprise'"
    "UPDATE InstallExecuteSequence SET Condition='DONNEES=\"PARTAGEES\" AND NOT REMOVE' WHERE Action='Icacls.Droits'"
    # The earlier choice read where the 64-bit components wrote it (msidbLocatorType64bit).
    "UPDATE RegLocator SET Type=18 WHERE Signature_='Donnees.Precedentes'"
    # The older package removed before the new files go in: a TulmDonnees.txt of another
    # choice would otherwise be removed with the older package after the new one put it there.
    "UPDATE InstallExecuteSequence SET Sequence=1401 WHERE Action='RemoveExistingProducts'")
  msi_execute(${OUTIL_msibuild} ${msi} -q "${requete}")
endforeach()
# The choice passed from the window's sequence to the one that installs. Its ";" would cut a
# CMake list: the call is made here.
execute_process(COMMAND ${OUTIL_msibuild} ${msi} -q
  "UPDATE Property SET Value='WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;DONNEES;DONNEES_PRECEDENTES' WHERE Property='SecureCustomProperties'"
  COMMAND_ERROR_IS_FATAL ANY)
# wixl's MajorUpgrade leaves the same version out: a rebuild of one version would install beside
# it. Its upgrade row made inclusive of its maximum (msidbUpgradeAttributesVersionMaxInclusive).
msi_execute(${OUTIL_msiinfo} export ${msi} Upgrade)
string(REPLACE "\r" "" table "${sortie}")
string(REGEX REPLACE "\t1\t\tWIX_UPGRADE_DETECTED" "\t513\t\tWIX_UPGRADE_DETECTED" table "${table}")
if(NOT table MATCHES "\t513\t\tWIX_UPGRADE_DETECTED")
  message(FATAL_ERROR "msi.cmake: no upgrade row in the Upgrade table:\n${table}")
endif()
file(WRITE ${travail}/Upgrade.idt "${table}")
msi_execute(${OUTIL_msibuild} ${msi} -i ${travail}/Upgrade.idt)
file(RENAME ${msi} ${SORTIE})

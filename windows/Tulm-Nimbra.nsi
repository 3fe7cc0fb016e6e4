; The installer of Tulm-Nimbra for Windows, made on Linux by makensis (cmake/installeur.cmake):
;   makensis -DVERSION=3.0 -DFICHIERS=<list> -DSORTIE=<exe>
; where the list (installeur-fichiers.nsh) names each file of the installed program folder.
; It installs for the current user, without administrator rights, into a folder the user owns
; (by default %LOCALAPPDATA%\Tulm-Nimbra, or the folder of an earlier installation), with a
; Start-menu entry and an uninstaller.
;
; Silent options:
;   /S                  no window
;   /SANS_FENETRES      software starts the program unattended: [Fenetres] Non in TulmNimbra.ini
;   /LOG=<file>         the log of the run, by default %TEMP%\Tulm-Nimbra-installation.log
;   /D=<folder>         last and unquoted, as NSIS takes it
; The uninstaller takes /S, /LOG= (by default %TEMP%\Tulm-Nimbra-desinstallation.log) and
; /SUPPRIMER_DONNEES, which removes the laboratory's files too.
;
; Exit status: 0 done; 1 cancelled by the user; 2 the folder cannot be made or written, or a
; file cannot be put there; 3 a running Tulm-Nimbra did not end; 4 a quoted /D=. Nothing is
; registered (uninstall entry, shortcut, options) unless every file was put in place.
;
; The program keeps its own files in its folder (settings, account, index, certificates, book,
; journal). They are never part of the installer: a reinstall or an upgrade leaves them, and the
; uninstaller removes them only when asked to.

; 64-bit, as the program is: a 64-bit Windows has no 32-bit one without its WOW64 layer, and
; Debian's wine64 runs no 32-bit program.
Target amd64-unicode
Unicode true
!define NOM "Tulm-Nimbra"
!define EDITEUR "Tulm-Nimbra"
!define PROGRAMME "tulm-nimbra.exe"
!define DESINSTALLEUR "Desinstaller.exe"
!define CLE "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NOM}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"

Name "${NOM} ${VERSION}"
OutFile "${SORTIE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\${NOM}"
InstallDirRegKey HKCU "${CLE}" "InstallLocation"
; Plain zlib: a third quicker to build than LZMA on CI's two cores, for a setup a few MB larger.
SetCompressor /SOLID zlib
ShowInstDetails show
ShowUninstDetails show

Var Journal
Var Journal_Poignee
Var Sans_Fenetres
Var Case_Fenetres

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
Page custom Fenetres_Page Fenetres_Quitte
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

; One line appended to the run's log, and shown in the details.
!macro Journal_Ecrit TEXTE
  DetailPrint `${TEXTE}`
  ClearErrors
  FileOpen $Journal_Poignee $Journal a
  ${IfNot} ${Errors}
    FileSeek $Journal_Poignee 0 END
    FileWriteUTF16LE $Journal_Poignee `${TEXTE}$\r$\n`
    FileClose $Journal_Poignee
  ${EndIf}
!macroend
!define Journal "!insertmacro Journal_Ecrit"

; The log of this run, new: /LOG= or the default name in %TEMP%, UTF-16 as Notepad reads it.
!macro Journal_Ouvre DEFAUT
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/LOG=" $Journal
  ; GetOptions runs on over a quoted parameter that follows: the value ends before any quote.
  StrCpy $1 0
  ${Do}
    StrCpy $2 $Journal 1 $1
    ${If} $2 == '"'
    ${OrIf} $2 == ""
      StrCpy $Journal $Journal $1
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ${Do}
    StrCpy $1 $Journal 1 -1
    ${If} $1 != " "
      ${Break}
    ${EndIf}
    StrCpy $Journal $Journal -1
  ${Loop}
  ${If} ${Errors}
  ${OrIf} $Journal == ""
    StrCpy $Journal "$TEMP\${DEFAUT}"
  ${EndIf}
  FileOpen $1 $Journal w
  ${IfNot} ${Errors}
    FileWriteUTF16LE /BOM $1 "${NOM} ${VERSION}$\r$\n"
    FileClose $1
  ${EndIf}
!macroend

; Ends the run with a status and its reason, in the log and, with a window, in a box.
!macro Echec_Termine CODE TEXTE
  ${Journal} "Échec (${CODE}) : ${TEXTE}"
  MessageBox MB_OK|MB_ICONSTOP "${TEXTE}" /SD IDOK
  SetErrorLevel ${CODE}
  Quit
!macroend
!define Echec "!insertmacro Echec_Termine"

; One file of the list put in place, or the run ended.
!macro Fichier_Pose DOSSIER SOURCE NOM_FICHIER
  SetOutPath "$INSTDIR${DOSSIER}"
  ClearErrors
  File "${SOURCE}"
  ${If} ${Errors}
    ${Echec} 2 "Impossible d'écrire $OUTDIR\${NOM_FICHIER}."
  ${EndIf}
  ${Journal} "Fichier : $OUTDIR\${NOM_FICHIER}"
!macroend

!macro Fichier_Retire NOM_FICHIER
  Delete "$INSTDIR\${NOM_FICHIER}"
  ${Journal} "Supprimé : $INSTDIR\${NOM_FICHIER}"
!macroend

!macro Registre_Texte NOM_VALEUR VALEUR
  WriteRegStr HKCU "${CLE}" "${NOM_VALEUR}" `${VALEUR}`
  ${Journal} `Registre : HKCU\${CLE}\${NOM_VALEUR} = ${VALEUR}`
!macroend
!macro Registre_Nombre NOM_VALEUR VALEUR
  WriteRegDWORD HKCU "${CLE}" "${NOM_VALEUR}" "${VALEUR}"
  ${Journal} "Registre : HKCU\${CLE}\${NOM_VALEUR} = ${VALEUR}"
!macroend

; Whether a process of the program runs now, by its executable's name: 1 or 0 on the stack.
!macro Programme_Cherche UN
Function ${UN}Programme_Cherche
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ; TH32CS_SNAPPROCESS; PROCESSENTRY32W is 568 bytes on x64, its szExeFile at 44.
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r0'
  System::Alloc 568
  Pop $1
  System::Call '*$1(i 568)'
  System::Call 'kernel32::Process32FirstW(p r0, p r1) i .r2'
  ${DoWhile} $2 <> 0
    System::Call '*$1(&v44, &w260 .r2)'
    ${If} $2 == "${PROGRAMME}"
      StrCpy $3 1
      ${Break}
    ${EndIf}
    System::Call 'kernel32::Process32NextW(p r0, p r1) i .r2'
  ${Loop}
  System::Free $1
  System::Call 'kernel32::CloseHandle(p r0)'
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend
!insertmacro Programme_Cherche ""
!insertmacro Programme_Cherche "un."

; A running copy is asked to end: with a window, the user closes it and retries; silent, the
; run ends with status 3.
!macro Programme_Attend UN
  ${Do}
    Call ${UN}Programme_Cherche
    Pop $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${NOM} est en cours d'exécution. Fermez-le, puis cliquez sur Recommencer." /SD IDCANCEL IDRETRY +2
    ${Echec} 3 "${NOM} est en cours d'exécution et ne s'est pas fermé."
  ${Loop}
!macroend

Function .onInit
  !insertmacro Journal_Ouvre "${NOM}-installation.log"
  ; NSIS takes /D= only unquoted and last, and puts its default folder in place of one that
  ; cannot be a folder (a file on its way): both are told from the process's own command line.
  System::Call 'kernel32::GetCommandLineW() t .r0'
  StrLen $2 $0
  StrCpy $3 0
  ${Do}
    StrCpy $4 $0 3 $3
    ${If} $4 == "/D="
      IntOp $5 $3 - 1
      StrCpy $5 $0 1 $5
      ${If} $5 != " "
        ${Echec} 4 "Option /D= non reconnue (entre guillemets ?) : donnez /D=dossier en dernier, sans guillemets."
      ${EndIf}
      IntOp $5 $3 + 3
      StrCpy $5 $0 "" $5
      ${If} $5 != $INSTDIR
      ${AndIf} $5 != "$INSTDIR\"
        ${Echec} 2 "Le dossier $5 ne peut pas être un dossier d'installation (un fichier sur son chemin ?)."
      ${EndIf}
      ${Break}
    ${EndIf}
    IntOp $3 $3 + 1
  ${LoopUntil} $3 >= $2
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SANS_FENETRES" $1
  ${If} ${Errors}
    StrCpy $Sans_Fenetres ${BST_UNCHECKED}
  ${Else}
    StrCpy $Sans_Fenetres ${BST_CHECKED}
  ${EndIf}
FunctionEnd

Function Fenetres_Page
  !insertmacro MUI_HEADER_TEXT "Lancement par un logiciel" \
    "Tulm-Nimbra est-il lancé par un logiciel sans personne devant l'écran ?"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u \
    "Quand un logiciel (SIL, service) lance Tulm-Nimbra sans personne pour répondre, aucune fenêtre ne doit s'ouvrir : les messages vont au fichier réponse et au journal. Le menu Démarrer ouvre toujours les fenêtres."
  Pop $0
  ${NSD_CreateCheckbox} 0 48u 100% 12u "Lancé sans surveillance : ne jamais ouvrir de fenêtre ([Fenetres] Non)"
  Pop $Case_Fenetres
  ${NSD_SetState} $Case_Fenetres $Sans_Fenetres
  nsDialogs::Show
FunctionEnd

Function Fenetres_Quitte
  ${NSD_GetState} $Case_Fenetres $Sans_Fenetres
FunctionEnd

; "[Fenetres] Non" in the option file of the folder: its line replaced, or one appended; the
; other lines kept as they are.
Function Fenetres_Ecrit
  StrCpy $0 "$INSTDIR\TulmNimbra.ini"
  StrCpy $3 0
  ClearErrors
  FileOpen $1 "$0.nouveau" w
  ${If} ${Errors}
    ${Echec} 2 "Impossible d'écrire $0."
  ${EndIf}
  ${If} ${FileExists} $0
    FileOpen $2 $0 r
    ${Do}
      ClearErrors
      FileRead $2 $4
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      StrCpy $5 $4 11
      ${If} $3 == 0
      ${AndIf} $5 S== "[Fenetres] "
        StrCpy $4 "[Fenetres] Non$\r$\n"
        StrCpy $3 1
      ${EndIf}
      FileWrite $1 $4
    ${Loop}
    FileClose $2
  ${EndIf}
  ${If} $3 == 0
    FileWrite $1 "[Fenetres] Non$\r$\n"
  ${EndIf}
  FileClose $1
  Delete $0
  Rename "$0.nouveau" $0
  ${If} ${Errors}
    ${Echec} 2 "Impossible d'écrire $0."
  ${EndIf}
  ${Journal} "Réglage : $0 [Fenetres] Non"
FunctionEnd

Section
  SetShellVarContext current
  ${Journal} "Dossier : $INSTDIR"
  !insertmacro Programme_Attend ""
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\*.*"
    ${Echec} 2 "Impossible de créer le dossier $INSTDIR."
  ${EndIf}
  ClearErrors
  FileOpen $0 "$INSTDIR\${NOM}.essai" w
  ${If} ${Errors}
    ${Echec} 2 "Impossible d'écrire dans le dossier $INSTDIR."
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\${NOM}.essai"

  !define /redef LISTE_POSE
  !include "${FICHIERS}"
  !undef LISTE_POSE
  ClearErrors
  WriteUninstaller "$INSTDIR\${DESINSTALLEUR}"
  ${If} ${Errors}
    ${Echec} 2 "Impossible d'écrire $INSTDIR\${DESINSTALLEUR}."
  ${EndIf}
  ${Journal} "Fichier : $INSTDIR\${DESINSTALLEUR}"
  ${If} $Sans_Fenetres == ${BST_CHECKED}
    Call Fenetres_Ecrit
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\${NOM}"
  CreateShortcut "$SMPROGRAMS\${NOM}\${NOM}.lnk" "$INSTDIR\${PROGRAMME}"
  ${Journal} "Raccourci : $SMPROGRAMS\${NOM}\${NOM}.lnk"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  !insertmacro Registre_Texte "DisplayName" "${NOM}"
  !insertmacro Registre_Texte "DisplayVersion" "${VERSION}"
  !insertmacro Registre_Texte "Publisher" "${EDITEUR}"
  !insertmacro Registre_Texte "DisplayIcon" "$INSTDIR\${PROGRAMME},0"
  !insertmacro Registre_Texte "InstallLocation" "$INSTDIR"
  !insertmacro Registre_Texte "UninstallString" '"$INSTDIR\${DESINSTALLEUR}"'
  !insertmacro Registre_Texte "QuietUninstallString" '"$INSTDIR\${DESINSTALLEUR}" /S'
  !insertmacro Registre_Nombre "EstimatedSize" $0
  !insertmacro Registre_Nombre "NoModify" 1
  !insertmacro Registre_Nombre "NoRepair" 1
  ${Journal} "Terminé (0)"
SectionEnd

Section "un.Programme" un.Programme
  SectionIn RO
  SetShellVarContext current
  ${Journal} "Dossier : $INSTDIR"
  !insertmacro Programme_Attend "un."
  !include "${FICHIERS}"
  Delete "$INSTDIR\${DESINSTALLEUR}"
  Delete "$SMPROGRAMS\${NOM}\${NOM}.lnk"
  RMDir "$SMPROGRAMS\${NOM}"
  DeleteRegKey HKCU "${CLE}"
  ${Journal} "Registre supprimé : HKCU\${CLE}"
SectionEnd

!macro Donnee_Efface NOM_FICHIER
  Delete "$INSTDIR\${NOM_FICHIER}"
  ${Journal} "Supprimé : $INSTDIR\${NOM_FICHIER}"
!macroend

Section /o "un.Fichiers du laboratoire (réglages, compte, certificats, carnet, journal)" un.Donnees
  !insertmacro Donnee_Efface TulmNimbra.ini
  !insertmacro Donnee_Efface TulmCpsCp.ini
  !insertmacro Donnee_Efface TulmCpsCertif.txt
  !insertmacro Donnee_Efface TulmCarnet.txt
  !insertmacro Donnee_Efface TulmJournal.txt
  !insertmacro Donnee_Efface TulmNimbra.lock
  !insertmacro Donnee_Efface In.txt
  !insertmacro Donnee_Efface Out.txt
  !insertmacro Donnee_Efface cert.cer
  !insertmacro Donnee_Efface LdapCert.cer
  RMDir /r "$INSTDIR\@Certificats"
  ${Journal} "Supprimé : $INSTDIR\@Certificats"
  RMDir /r "$INSTDIR\@Revocations"
  ${Journal} "Supprimé : $INSTDIR\@Revocations"
SectionEnd

Function un.onUninstSuccess
  ; Only when empty: the program's own files keep the folder.
  RMDir "$INSTDIR"
  ${Journal} "Terminé (0)"
FunctionEnd

Function un.onInit
  !insertmacro Journal_Ouvre "${NOM}-desinstallation.log"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SUPPRIMER_DONNEES" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${un.Donnees} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

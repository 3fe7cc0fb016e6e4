; The installer of Tulm-Nimbra for Windows, made on Linux by makensis (cmake/installeur.cmake):
;   makensis -DVERSION=3.0 -DFICHIERS=<list> -DSORTIE=<exe>
; where the list (installeur-fichiers.nsh) names each file of the installed program folder.
; It installs for the current user, without administrator rights, into a folder the user owns
; (by default %LOCALAPPDATA%\Tulm-Nimbra, or the folder of an earlier installation), with a
; Start-menu entry and an uninstaller. Silent with /S, the folder given with /D=.
;
; The program keeps its own files in its folder (settings, account, index, certificates, book,
; journal). They are never part of the installer: a reinstall or an upgrade leaves them, and the
; uninstaller removes only the files it installed, so that a later installation finds them.

; 64-bit, as the program is: a 64-bit Windows has no 32-bit one without its WOW64 layer, and
; Debian's wine64 runs no 32-bit program.
Target amd64-unicode
!define NOM "Tulm-Nimbra"
!define DESINSTALLEUR "Desinstaller.exe"
!define CLE "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NOM}"

Name "${NOM} ${VERSION}"
OutFile "${SORTIE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\${NOM}"
InstallDirRegKey HKCU "${CLE}" "InstallLocation"
SetCompressor /SOLID lzma

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext current
  !define /redef LISTE_POSE
  !include "${FICHIERS}"
  !undef LISTE_POSE
  WriteUninstaller "$INSTDIR\${DESINSTALLEUR}"
  CreateDirectory "$SMPROGRAMS\${NOM}"
  CreateShortcut "$SMPROGRAMS\${NOM}\${NOM}.lnk" "$INSTDIR\tulm-nimbra.exe"
  WriteRegStr HKCU "${CLE}" "DisplayName" "${NOM}"
  WriteRegStr HKCU "${CLE}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLE}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLE}" "UninstallString" '"$INSTDIR\${DESINSTALLEUR}"'
  WriteRegStr HKCU "${CLE}" "QuietUninstallString" '"$INSTDIR\${DESINSTALLEUR}" /S'
  WriteRegDWORD HKCU "${CLE}" "NoModify" 1
  WriteRegDWORD HKCU "${CLE}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !include "${FICHIERS}"
  Delete "$INSTDIR\${DESINSTALLEUR}"
  Delete "$SMPROGRAMS\${NOM}\${NOM}.lnk"
  RMDir "$SMPROGRAMS\${NOM}"
  ; Only when empty: the program's own files keep the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${CLE}"
SectionEnd

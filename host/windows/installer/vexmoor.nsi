; Vexmoor's installer: a per-user install (no administrator rights) of the program and its WebView2
; loader into %LOCALAPPDATA%\Programs\Vexmoor, a Start menu shortcut (a desktop one on request), the
; uninstall entry of the current user, French or English pages after the system's language.
; Made by scripts/windows/installer.sh, which passes:
;   VERSION          the program's semantic version (X.Y.Z[-pre][+build])
;   VERSION_NUMBERS  the same as four numbers (X.Y.Z.0) for the file's version resource
;   PROGRAM_DIR      the folder holding vexmoor.exe and WebView2Loader.dll
;   OUTFILE          the installer to write
;   ICON             (optional) the program's icon, also the installer's
;   CLOSE_WAIT       (optional) seconds to wait for a running game to close (default 20)
;   SIGN_TOOL        (optional) a command that signs the file it is given in place (the release
;                    tool's Authenticode signing): the uninstaller is signed as it is made
;   APP_ID           (optional) the program's application identifier, its window class and its
;                    data folder's name (default com.vexmoor.client)
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!macro REQUIRE name
  !ifndef ${name}
    !error "${name} must be given (-D${name}=...)"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE VERSION_NUMBERS
!insertmacro REQUIRE PROGRAM_DIR
!insertmacro REQUIRE OUTFILE
!ifdef SIGN_TOOL
  !uninstfinalize '"${SIGN_TOOL}" "%1" "%1"' = 0
!endif
!ifndef CLOSE_WAIT
  !define CLOSE_WAIT 20
!endif

!define PRODUCT "Vexmoor"
!define PUBLISHER "Vexmoor"
!ifndef APP_ID
  !define APP_ID "com.vexmoor.client"
!endif
; The program finds its entry under this key too (install_windows.cpp) to keep its version current.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define WEBVIEW2_CLIENT "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\vexmoor.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "English"

LangString SecProgramName ${LANG_FRENCH} "Vexmoor"
LangString SecProgramName ${LANG_ENGLISH} "Vexmoor"
LangString SecDesktopName ${LANG_FRENCH} "Raccourci sur le bureau"
LangString SecDesktopName ${LANG_ENGLISH} "Desktop shortcut"
LangString GameRunning ${LANG_FRENCH} "Vexmoor est ouvert : fermeture du jeu avant la mise à jour de ses fichiers…"
LangString GameRunning ${LANG_ENGLISH} "Vexmoor is running: closing the game before its files are replaced…"
LangString GameStillRunning ${LANG_FRENCH} "Vexmoor est toujours ouvert après ${CLOSE_WAIT} secondes. Fermez le jeu, puis cliquez sur Réessayer."
LangString GameStillRunning ${LANG_ENGLISH} "Vexmoor is still running after ${CLOSE_WAIT} seconds. Close the game, then click Retry."
LangString GameNotClosed ${LANG_FRENCH} "Vexmoor est resté ouvert : rien n'a été modifié."
LangString GameNotClosed ${LANG_ENGLISH} "Vexmoor stayed open: nothing was changed."
LangString WebView2Missing ${LANG_FRENCH} "Vexmoor a besoin du composant Microsoft Edge WebView2, qui n'est pas installé sur cet ordinateur. Le jeu est installé, mais il ne démarrera pas sans ce composant.$\r$\n$\r$\nOuvrir la page de Microsoft pour le télécharger ?"
LangString WebView2Missing ${LANG_ENGLISH} "Vexmoor needs Microsoft Edge WebView2, which is not installed on this computer. The game is installed, but it will not start without it.$\r$\n$\r$\nOpen Microsoft's page to download it?"
LangString WebView2MissingDetail ${LANG_FRENCH} "Microsoft Edge WebView2 n'est pas installé : ${WEBVIEW2_PAGE}"
LangString WebView2MissingDetail ${LANG_ENGLISH} "Microsoft Edge WebView2 is not installed: ${WEBVIEW2_PAGE}"
LangString RemoveData ${LANG_FRENCH} "Supprimer aussi vos données de jeu sur cet ordinateur (préférences, session) ?"
LangString RemoveData ${LANG_ENGLISH} "Also remove your game data on this computer (preferences, session)?"

; Waits until the installed program's file is no longer in use: a running program's file cannot be
; opened for writing. The game's windows are first asked to close (as if the player closed them,
; so that the web view writes its data out); then the file is tried every tenth of a second for
; CLOSE_WAIT seconds. When the game is still running the player may retry; in silent mode the
; installer ends with status 2 and nothing changed.
!macro CLOSE_RUNNING_GAME prefix
Function ${prefix}CloseRunningGame
  Push $0
  Push $1
  Push $2
  Push $3
  IntOp $3 ${CLOSE_WAIT} * 10
  ${Do}
    StrCpy $1 0
    ${Do}
      ${IfNot} ${FileExists} "$INSTDIR\vexmoor.exe"
        ${Break}
      ${EndIf}
      ClearErrors
      FileOpen $0 "$INSTDIR\vexmoor.exe" a
      ${IfNot} ${Errors}
        FileClose $0
        ${Break}
      ${EndIf}
      ${If} $1 = 0
        DetailPrint "$(GameRunning)"
        StrCpy $2 0
        ${Do}
          FindWindow $2 "${APP_ID}" "" 0 $2
          ${If} $2 = 0
            ${Break}
          ${EndIf}
          SendMessage $2 ${WM_CLOSE} 0 0 /TIMEOUT=2000
        ${Loop}
      ${EndIf}
      IntOp $1 $1 + 1
      ${If} $1 > $3
        ${Break}
      ${EndIf}
      Sleep 100
    ${Loop}
    ${If} $1 <= $3
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(GameStillRunning)" /SD IDCANCEL IDRETRY retry
    DetailPrint "$(GameNotClosed)"
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_GAME ""
!insertmacro CLOSE_RUNNING_GAME "un."

; The WebView2 runtime, found as Microsoft documents it: the "pv" value of the runtime's client key,
; per machine (the 32-bit registry view) or per user; missing or 0.0.0.0 means not installed.
Function CheckWebView2
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\Microsoft\EdgeUpdate\Clients\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "$(WebView2MissingDetail)"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(WebView2Missing)" /SD IDNO IDNO done
    ExecShell "open" "${WEBVIEW2_PAGE}"
  ${EndIf}
  done:
FunctionEnd

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  Call CloseRunningGame
  SetOutPath "$INSTDIR"
  ; What an interrupted self-update may have left beside the program.
  Delete "$INSTDIR\vexmoor.exe.old-*"
  Delete "$INSTDIR\vexmoor.exe.update-*"
  File "${PROGRAM_DIR}/vexmoor.exe"
  File "${PROGRAM_DIR}/WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vexmoor.exe" "" "$INSTDIR\vexmoor.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vexmoor.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call CheckWebView2
SectionEnd

Section /o "$(SecDesktopName)" SecDesktop
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\vexmoor.exe" "" "$INSTDIR\vexmoor.exe" 0
SectionEnd

; The player's data (%LOCALAPPDATA%\com.vexmoor.client: the web view's local storage, the update's
; record) is never touched by an install, and by an uninstall only when the player says so.
Section "Uninstall"
  Call un.CloseRunningGame
  Delete "$INSTDIR\vexmoor.exe"
  Delete "$INSTDIR\vexmoor.exe.old-*"
  Delete "$INSTDIR\vexmoor.exe.update-*"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  MessageBox MB_YESNO|MB_ICONQUESTION "$(RemoveData)" /SD IDNO IDNO keep
  RMDir /r "$LOCALAPPDATA\${APP_ID}"
  keep:
SectionEnd

; Vantrel's Windows installer, compiled by makensis from the cross build (CMakeLists.txt here
; passes the defines below). It installs the program for the whole machine, gives the installing
; user two Start menu entries whose working folder is their Documents\Vantrel (where the KML files
; go), and registers an uninstaller that removes what was installed and leaves the user's files.
;
; Defines: VERSION (four numbers), OUTFILE, ICON, EXE (vantrel.exe), optional CONSOLE_EXE and
; CONSOLE_NAME (the console twin), WIN64 when the program is 64-bit.

!macro VANTREL_REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: makensis -DVERSION=... -DOUTFILE=... -DICON=... -DEXE=... vantrel.nsi"
  !endif
!macroend
!insertmacro VANTREL_REQUIRE VERSION
!insertmacro VANTREL_REQUIRE OUTFILE
!insertmacro VANTREL_REQUIRE ICON
!insertmacro VANTREL_REQUIRE EXE

!ifdef WIN64
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
!define PUBLISHER "The Vantrel developers"

Name "Vantrel"
OutFile "${OUTFILE}"
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
InstallDir "${PROGRAM_FILES}\Vantrel"
; A second install goes where the first one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "Vantrel ${VERSION}"
ManifestDPIAware true

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "Vantrel"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Vantrel Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "Written by the Vantrel developers"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The Start menu entries and the working folder belong to the user who installs; the program and
; the uninstaller's registration to the machine.
Function .onInit
  SetShellVarContext current
!ifdef WIN64
  SetRegView 64
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext current
!ifdef WIN64
  SetRegView 64
!endif
FunctionEnd

Section "Vantrel"
  SetOutPath "$INSTDIR"
  File "/oname=vantrel.exe" "${EXE}"
!ifdef CONSOLE_EXE
  File "/oname=${CONSOLE_NAME}" "${CONSOLE_EXE}"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Creating the working folder also makes it the shortcuts' "Start in" folder.
  SetOutPath "$DOCUMENTS\Vantrel"
  CreateShortCut "$SMPROGRAMS\Vantrel.lnk" "$INSTDIR\vantrel.exe" "--sim simconnect" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on the running flight simulator"
  CreateShortCut "$SMPROGRAMS\Vantrel demo flight.lnk" "$INSTDIR\vantrel.exe" "--sim demo" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on the built-in demo flight"

  SectionGetSize 0 $0
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vantrel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantrel.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; Where this user's entries and working folder are, for an uninstall run by another user.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "VantrelStartMenu" "$SMPROGRAMS"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "VantrelWorkingFolder" "$DOCUMENTS\Vantrel"
SectionEnd

Section "Uninstall"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "VantrelStartMenu"
  ${If} $0 == ""
    StrCpy $0 "$SMPROGRAMS"
  ${EndIf}
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "VantrelWorkingFolder"
  ${If} $1 == ""
    StrCpy $1 "$DOCUMENTS\Vantrel"
  ${EndIf}

  Delete "$0\Vantrel.lnk"
  Delete "$0\Vantrel demo flight.lnk"
  Delete "$INSTDIR\vantrel.exe"
!ifdef CONSOLE_EXE
  Delete "$INSTDIR\${CONSOLE_NAME}"
!endif
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: the KML files in it are the user's, and so is anything put beside the program.
  RMDir "$INSTDIR"
  RMDir "$1"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Vantrel's Windows installer, compiled by makensis from the cross build (CMakeLists.txt here
; passes the defines below). It installs the program for the whole machine with FlightGear's
; protocol file beside it, puts the program folder on every user's PATH, gives the installing user
; five Start menu entries whose working folder is their Documents\Vantrel (where the KML files
; go), and registers an uninstaller that removes what was installed and leaves the user's files.
;
; Defines: VERSION (four numbers), OUTFILE, ICON, EXE (vantrel.exe), FLIGHTGEAR_PROTOCOL (the
; protocol file), optional CONSOLE_EXE and CONSOLE_NAME (the console twin), WIN64 when the program
; is 64-bit.

!macro VANTREL_REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: makensis -DVERSION=... -DOUTFILE=... -DICON=... -DEXE=... vantrel.nsi"
  !endif
!macroend
!insertmacro VANTREL_REQUIRE VERSION
!insertmacro VANTREL_REQUIRE OUTFILE
!insertmacro VANTREL_REQUIRE ICON
!insertmacro VANTREL_REQUIRE EXE
!insertmacro VANTREL_REQUIRE FLIGHTGEAR_PROTOCOL

!ifdef WIN64
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
!define PUBLISHER "The Vantrel developers"
; The machine's environment, whose Path every user's PATH starts with.
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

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
!include "WinMessages.nsh"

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

;; ---- The machine's PATH ----
; NSIS holds at most NSIS_MAX_STRLEN characters in a variable (1024 in Debian's nsis): a longer
; PATH would be read cut short and written back cut, so such a PATH is left alone, with a message.
; Installer and uninstaller keep to one limit, the PATH with the entry in it: the installer adds
; the entry only where the uninstaller can take it out again. Where the PATH grew past it
; meanwhile, the uninstaller leaves the entry, keeps its record (the registration and itself, so
; it can be run again) and exits with 2.
; The string handling is our own: Debian's nsis has no plug-in for it.

!macro VANTREL_PATH_FUNCTIONS UN
; The machine's Path in $0 and "ok"; or "long" when the Path with the program's entry in it
; (added by the installer, there already for the uninstaller) would not fit ($0 empty).
; A missing Path is an empty one.
Function ${UN}ReadMachinePath
  ; The size in bytes, with the closing null, without reading the value into a variable.
  System::Call 'advapi32::RegGetValueW(p 0x80000002, w "${ENVIRONMENT_KEY}", w "Path", i 0x1000ffff, p 0, p 0, *i 0 r1) i .r2'
  StrCpy $0 ""
  ${If} $2 <> 0
    Push "ok"
    Return
  ${EndIf}
  ; Characters with the closing null.
  IntOp $1 $1 / 2
!if "${UN}" == ""
  ; Room for a separator and the program folder as well.
  StrLen $3 "$INSTDIR"
  IntOp $1 $1 + $3
  IntOp $1 $1 + 1
!endif
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    Push "long"
    Return
  ${EndIf}
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  Push "ok"
FunctionEnd

; Where the entry $1 stands in the PATH $0, compared as Windows compares folder names (case and a
; trailing backslash do not matter): $4 its first character and $5 the character after it, the
; last such entry; $4 is -1 when there is none.
Function ${UN}FindPathEntry
  StrCpy $4 -1
  StrCpy $5 -1
  StrLen $6 $0
  StrCpy $7 0  ; where the entry being read starts
  StrCpy $8 $1
  StrCpy $9 $8 1 -1
  ${If} $9 == "\"
    StrCpy $8 $8 -1
  ${EndIf}
  ${For} $2 0 $6
    StrCpy $3 $0 1 $2
    ${If} $3 == ";"
    ${OrIf} $2 == $6
      IntOp $3 $2 - $7
      StrCpy $9 $0 $3 $7
      StrCpy $3 $9 1 -1
      ${If} $3 == "\"
        StrCpy $9 $9 -1
      ${EndIf}
      ${If} $9 == $8
        StrCpy $4 $7
        StrCpy $5 $2
      ${EndIf}
      IntOp $7 $2 + 1
    ${EndIf}
  ${Next}
FunctionEnd
!macroend
!insertmacro VANTREL_PATH_FUNCTIONS ""
!insertmacro VANTREL_PATH_FUNCTIONS "un."

; Tells running programs (Explorer, which starts the next cmd or PowerShell) that the environment
; changed.
!macro VANTREL_ENVIRONMENT_CHANGED
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
!macroend

; Appends the program folder to the machine's Path, unless it is there already, and records what
; it added for the uninstaller.
Function AddProgramToPath
  Call ReadMachinePath
  Pop $2
  ${If} $2 == "long"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The PATH of this computer is too long for the installer to change safely, so it was left as it was. To run vantrel from cmd or PowerShell, add $INSTDIR to the PATH yourself (Settings > System > About > Advanced system settings > Environment Variables)." /SD IDOK
    DetailPrint "PATH left alone: too long to edit safely"
    Return
  ${EndIf}
  StrCpy $1 "$INSTDIR"
  Call FindPathEntry
  ${If} $4 >= 0
    DetailPrint "$INSTDIR is on the PATH already"
    Return
  ${EndIf}
  ; A separator only where the PATH does not end with one already.
  StrCpy $2 $0 1 -1
  ${If} $0 == ""
  ${OrIf} $2 == ";"
    StrCpy $3 0
    StrCpy $0 "$0$INSTDIR"
  ${Else}
    StrCpy $3 1
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "VantrelPathEntry" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "VantrelPathSeparator" $3
  !insertmacro VANTREL_ENVIRONMENT_CHANGED
FunctionEnd

; Set by un.RemoveProgramFromPath when it left the entry in the Path: the uninstall then keeps its
; record.
Var PathEntryLeft

; Takes out of the machine's Path exactly the entry the installer added (and the separator it
; added with it), leaving every other character as it is. A Path too long to edit is left as it
; is, with a message, a line in uninstall.log beside the program and PathEntryLeft set.
Function un.RemoveProgramFromPath
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "VantrelPathEntry"
  ${If} $1 == ""
    Return
  ${EndIf}
  Call un.ReadMachinePath
  Pop $2
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "VantrelPathEntry"
  ${If} $2 == "long"
    MessageBox MB_OK|MB_ICONEXCLAMATION "The PATH of this computer is too long for the uninstaller to change safely, so it was left as it was. Remove $1 from it yourself (Settings > System > About > Advanced system settings > Environment Variables), then run the uninstaller again to finish." /SD IDOK
    DetailPrint "PATH left alone: too long to edit safely; $1 was not taken out of it"
    StrCpy $PathEntryLeft 1
    FileOpen $2 "$INSTDIR\uninstall.log" a
    ${If} $2 != ""
      FileSeek $2 0 END
      FileWrite $2 "PATH left alone: too long to edit safely; $1 was not taken out of it. Remove it, then run uninstall.exe again.$\r$\n"
      FileClose $2
    ${EndIf}
    Return
  ${EndIf}
  Call un.FindPathEntry
  ${If} $4 < 0
    Return
  ${EndIf}
  ReadRegDWORD $3 HKLM "${UNINSTALL_KEY}" "VantrelPathSeparator"
  StrLen $6 $0
  ${If} $3 = 1
  ${AndIf} $4 > 0
    IntOp $4 $4 - 1      ; the separator added before it
  ${ElseIf} $5 < $6
    IntOp $5 $5 + 1      ; the separator after it
  ${EndIf}
  StrCpy $2 $0 $4
  StrCpy $7 $0 "" $5
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$2$7"
  !insertmacro VANTREL_ENVIRONMENT_CHANGED
FunctionEnd

Section "Vantrel"
  SetOutPath "$INSTDIR"
  File "/oname=vantrel.exe" "${EXE}"
!ifdef CONSOLE_EXE
  File "/oname=${CONSOLE_NAME}" "${CONSOLE_EXE}"
!endif
  ; A data folder for FlightGear's --data: its Protocol folder holds vantrel.xml.
  SetOutPath "$INSTDIR\FlightGear\Protocol"
  File "/oname=vantrel.xml" "${FLIGHTGEAR_PROTOCOL}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Creating the working folder also makes it the shortcuts' "Start in" folder.
  SetOutPath "$DOCUMENTS\Vantrel"
  CreateShortCut "$SMPROGRAMS\Vantrel.lnk" "$INSTDIR\vantrel.exe" "--sim simconnect" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on the running flight simulator"
  CreateShortCut "$SMPROGRAMS\Vantrel demo flight.lnk" "$INSTDIR\vantrel.exe" "--sim demo" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on the built-in demo flight"
  CreateShortCut "$SMPROGRAMS\Vantrel for FlightGear.lnk" "$INSTDIR\vantrel.exe" "--sim flightgear" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on FlightGear, started with Vantrel's protocol"
  CreateShortCut "$SMPROGRAMS\Vantrel for X-Plane.lnk" "$INSTDIR\vantrel.exe" "--sim xplane" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on X-Plane on this computer, over its UDP port 49000"
  CreateShortCut "$SMPROGRAMS\Vantrel with live map.lnk" "$INSTDIR\vantrel.exe" "--sim simconnect --serve --open" \
    "$INSTDIR\vantrel.exe" 0 SW_SHOWNORMAL "" "Vantrel on the running flight simulator, with the live map in the browser"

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

  Call AddProgramToPath
SectionEnd

Section "Uninstall"
  ; First: it uses $0 to $9.
  Call un.RemoveProgramFromPath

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
  Delete "$0\Vantrel for FlightGear.lnk"
  Delete "$0\Vantrel for X-Plane.lnk"
  Delete "$0\Vantrel with live map.lnk"
  Delete "$INSTDIR\FlightGear\Protocol\vantrel.xml"
  RMDir "$INSTDIR\FlightGear\Protocol"
  RMDir "$INSTDIR\FlightGear"
  Delete "$INSTDIR\vantrel.exe"
!ifdef CONSOLE_EXE
  Delete "$INSTDIR\${CONSOLE_NAME}"
!endif
  ${If} $PathEntryLeft == 1
    ; The entry's record stays, and with it this uninstaller to finish the work later.
    SetErrorLevel 2
  ${Else}
    Delete "$INSTDIR\uninstall.log"
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}
  ; Only when empty: the KML files in it are the user's, and so is anything put beside the program.
  RMDir "$INSTDIR"
  RMDir "$1"
  ${If} $PathEntryLeft != 1
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd

; The station's installer for Windows, built by scripts/windows with
; makensis from the staged folder (STAGE): the program, the DLLs it loads,
; the reader's table script, the administrator's setup command and the
; licences. Installs for all users into Program Files; the Firebird client
; (fbclient.dll) comes from Firebird's own installer.

; A 64-bit installer for the 64-bit station: it writes to the 64-bit
; Program Files and registry without redirection.
Target amd64-unicode
!include "MUI2.nsh"

!define PRODUCT "RFID Scan Autobus"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RfidScanAutobus"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1040 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1040 "FileDescription" "Installazione di ${PRODUCT}"
VIAddVersionKey /LANG=1040 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1040 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1040 "LegalCopyright" "RFID Scan Autobus"

!define MUI_ICON "${STAGE}/icon.ico"
!define MUI_UNICON "${STAGE}/icon.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Italian"

; Every user's Start menu and one entry in Apps & Features.
Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Station"
  SetOutPath "$INSTDIR"
  File "${STAGE}/station.exe"
  File "${STAGE}/rfid-scan-autobus.exe"
  File "${STAGE}/*.dll"
  File "${STAGE}/icon.ico"
  File "${STAGE}/tscansioni.sql"
  File "${STAGE}/rfid-scan-autobus-setup.exe"
  SetOutPath "$INSTDIR\platforms"
  File "${STAGE}/platforms/qwindows.dll"
  SetOutPath "$INSTDIR\styles"
  File "${STAGE}/styles/qwindowsvistastyle.dll"
  SetOutPath "$INSTDIR\licenses"
  File "${STAGE}/licenses/*.txt"
  SetOutPath "$INSTDIR\licenses\Qt"
  File "${STAGE}/licenses/Qt/*.txt"
  SetOutPath "$INSTDIR"
  ; An earlier version put the station's login into the machine's
  ; environment, where every account could read it; the setup command takes
  ; it away (only when it is the station's). The lock file beside the
  ; database is the setup command's to make, so that an uninstall leaves it
  ; with the database.
  ExecWait '"$INSTDIR\rfid-scan-autobus-setup.exe" --forget-legacy-login'

  ; The launcher, which gives the station its login from the file the
  ; setup wrote, readable by the operators' group alone.
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\rfid-scan-autobus.exe" "" "$INSTDIR\icon.ico" 0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\icon.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there, file by file: the scan database beside
; the program (RFID-SCAN-AUTOBUS.FDB) and its lock file, and anything else someone put in the
; folder, stays, and so does the folder then.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\station.exe"
  Delete "$INSTDIR\rfid-scan-autobus.exe"
  Delete "$INSTDIR\Qt6Core.dll"
  Delete "$INSTDIR\Qt6Gui.dll"
  Delete "$INSTDIR\Qt6Widgets.dll"
  Delete "$INSTDIR\libcurl.dll"
  Delete "$INSTDIR\libstdc++-6.dll"
  Delete "$INSTDIR\libgcc_s_seh-1.dll"
  Delete "$INSTDIR\libwinpthread-1.dll"
  Delete "$INSTDIR\icon.ico"
  Delete "$INSTDIR\tscansioni.sql"
  Delete "$INSTDIR\rfid-scan-autobus-setup.exe"
  Delete "$INSTDIR\platforms\qwindows.dll"
  RMDir "$INSTDIR\platforms"
  Delete "$INSTDIR\styles\qwindowsvistastyle.dll"
  RMDir "$INSTDIR\styles"
  Delete "$INSTDIR\licenses\Qt\*.txt"
  RMDir "$INSTDIR\licenses\Qt"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

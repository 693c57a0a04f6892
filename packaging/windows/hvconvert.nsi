; The Windows installer: HVConverter.exe and hvconvert.exe for the current user, in
; the user's own programs folder, so that no administrator is asked; a Start-menu
; shortcut to the window, an entry among the installed programs, and the samples.
; /S installs (and uninstalls) silently; /D=DIR chooses another folder.
;
; The build passes what it made (target windows_installer):
;   VERSION, VERSION_QUAD  the project's version, and as four numbers
;   EXE_DIR                the folder of the stripped HVConverter.exe and hvconvert.exe
;   SOURCE_DIR             the sources (README.md, the samples)
;   ICON                   the icon the executables carry
;   OUTFILE                the installer to write

!macro REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: the build makes the installer (target windows_installer)"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE VERSION_QUAD
!insertmacro REQUIRE EXE_DIR
!insertmacro REQUIRE SOURCE_DIR
!insertmacro REQUIRE ICON
!insertmacro REQUIRE OUTFILE

!define PRODUCT "Halvorne 1.1 to 1.2 Converter"
!define PUBLISHER "The hvconvert developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\hvconvert"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define SAMPLES "samples\halvorne-1.1"

Unicode true
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; An earlier installation is updated where it is.
InstallDir "$LOCALAPPDATA\Programs\hvconvert"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\HVConverter.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start the converter"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${EXE_DIR}/HVConverter.exe"
  File "${EXE_DIR}/hvconvert.exe"
  File "${SOURCE_DIR}/README.md"
  SetOutPath "$INSTDIR\${SAMPLES}"
  File "${SOURCE_DIR}/samples/halvorne-1.1/CodeDB.cds"
  File "${SOURCE_DIR}/samples/halvorne-1.1/Dictionary.cds"
  File "${SOURCE_DIR}/samples/halvorne-1.1/Fave.fav"
  File "${SOURCE_DIR}/samples/halvorne-1.1/Replacement.cds"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts in the installation folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\HVConverter.exe" "" "$INSTDIR\HVConverter.exe" 0 \
    SW_SHOWNORMAL "" "Convert the data of Halvorne 1.1 into the files Halvorne 1.2 reads"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\HVConverter.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the installer put there goes, so that a folder the user chose keeps
; whatever else is in it (a conversion of the samples in place, for one).
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${SAMPLES}\CodeDB.cds"
  Delete "$INSTDIR\${SAMPLES}\Dictionary.cds"
  Delete "$INSTDIR\${SAMPLES}\Fave.fav"
  Delete "$INSTDIR\${SAMPLES}\Replacement.cds"
  RMDir "$INSTDIR\${SAMPLES}"
  RMDir "$INSTDIR\samples"
  Delete "$INSTDIR\HVConverter.exe"
  Delete "$INSTDIR\hvconvert.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

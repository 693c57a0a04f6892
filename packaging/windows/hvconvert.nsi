; The Windows installer: HVConverter.exe and hvconvert.exe for the current user, in
; the user's own programs folder, so that no administrator is asked; a Start-menu
; shortcut to the window, an entry among the installed programs, the documentation, the
; licences and the samples.
; /S installs (and uninstalls) silently; /D=DIR chooses another folder.
;
; The build passes what it made (target windows_installer):
;   VERSION, VERSION_QUAD  the project's version, and as four numbers
;   FILES_DIR              the folder of the stripped HVConverter.exe and hvconvert.exe,
;                          README.txt, LICENSE.txt and THIRD-PARTY-LICENSES.txt (Windows
;                          line ends), and the pictures header.bmp and side.bmp
;   SOURCE_DIR             the sources (the samples)
;   ICON                   the icon the executables carry
;   OUTFILE                the installer to write
;
; The same inputs give the same installer, byte for byte: the files' times are not
; stored (SetDateSave off), so nothing in it depends on when or where it was made.

!macro REQUIRE NAME
  !ifndef ${NAME}
    !error "${NAME} is not defined: the build makes the installer (target windows_installer)"
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE VERSION_QUAD
!insertmacro REQUIRE FILES_DIR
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
; No file's time is stored, the pictures of the pages included.
SetDateSave off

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
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026-2027 the hvconvert authors"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${FILES_DIR}/header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${FILES_DIR}/header.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${FILES_DIR}/side.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${FILES_DIR}/side.bmp"
!define MUI_ABORTWARNING

; Nothing of the system is replaced, so the usual advice to close every other program
; (and the reboot it would spare) does not apply.
!define MUI_WELCOMEPAGE_TEXT "Setup will install ${PRODUCT} ${VERSION} for you alone, in a \
folder of your own: no administrator is asked.$\r$\n$\r$\nThe converter reads the data \
directory of Halvorne 1.1 and writes beside the old files the ones Halvorne 1.2 reads, \
keeping a backup of every file it replaces.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
; The MIT licence asks for no agreement: the page tells it and goes on with Next.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "What you may do with ${PRODUCT}."
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software under the MIT licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You may use, copy, change and pass it on as the licence \
says. The licences of the parts of other projects the programs contain are in \
THIRD-PARTY-LICENSES.txt, installed beside them."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${FILES_DIR}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\HVConverter.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start the converter"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; What the uninstaller leaves alone, said where the user looks last.
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is uninstalled"
!define MUI_FINISHPAGE_TEXT "The program has been removed from your computer.$\r$\n$\r$\n\
Your Halvorne data directories were left as they were: the old files, the files the \
converter wrote, its backups (NAME.~N~.bak) and its history (hvconvert-history.json) \
are all still there."
!insertmacro MUI_UNPAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  File "${FILES_DIR}/HVConverter.exe"
  File "${FILES_DIR}/hvconvert.exe"
  File "${FILES_DIR}/README.txt"
  File "${FILES_DIR}/LICENSE.txt"
  File "${FILES_DIR}/THIRD-PARTY-LICENSES.txt"
  ; Version 1.0.0 installed the developers' README.md instead.
  Delete "$INSTDIR\README.md"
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
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-LICENSES.txt"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

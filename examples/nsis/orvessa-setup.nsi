; The installer of a sample product, Orvessa, that hands its uninstall over to
; the shipped uninstaller folder. Build it with NSIS 3 (Debian: package nsis),
; naming the uninstaller folder of the build (i686: it runs on every Windows):
;
;   makensis -DUNINSTALLER_DIR="$PWD/build/windows-i686/Uninstaller" examples/nsis/orvessa-setup.nsi
;
; (relative paths are taken from this script's folder). It writes
; orvessa-setup.exe beside this script (-DOUTFILE=... for another
; place). Run it as an administrator; /S installs silently, /D=FOLDER (last
; on the command line) installs elsewhere.
;
; What it leaves on the machine is what the uninstaller removes again:
; the install folder, the product's uninstall entry, the shortcuts on the
; user's and the public desktop and the folders in the user's Start menu.
; Change the values below and the product's files (section "Product");
; keep the rest as it is. The file is UTF-8 with a byte-order mark, which
; makensis needs for the Chinese name on Windows.

Unicode true
!include FileFunc.nsh
!include LogicLib.nsh

; --- Your product --------------------------------------------------------------

; Names the product's entry in the registry: make a new GUID for your product
; (PowerShell: [guid]::NewGuid()) and never change it between versions.
!define PRODUCT_GUID "{A1B2C3D4-0000-4000-8000-0123456789AB}"
; The English and Chinese names: the shortcuts and the Start-menu folders are
; named by them, and the uninstaller removes them by these names. Plain file
; names only (no \ / : * ? " < > |); in AppConfig.xml & and < must not occur.
!define PRODUCT_NAME_EN "Orvessa"
!define PRODUCT_NAME_CH "奥维萨"
; The program the uninstaller looks for: while a process of this name runs,
; it refuses to uninstall.
!define PRODUCT_PROGRAM "Orvessa.exe"
!define PRODUCT_VERSION "1.0"
!define PRODUCT_PUBLISHER "Orvessa Ltd."

; The uninstaller's folder (Uninstall.exe, its DLLs and AppConfig.xml). Inside
; the product's folder under Program Files, as here, only administrators can
; write it, and the uninstaller takes itself along when it removes the
; product. If your product lives where other users can write (a folder at the
; top of a drive, a shared data drive), give the uninstaller a folder of its
; own under Program Files instead, e.g. "$PROGRAMFILES\${PRODUCT_NAME_EN} Uninstaller"
; (that folder then stays after the uninstall).
!define UNINSTALLER_FOLDER "$INSTDIR"

; The shipped uninstaller folder, from the build (-DUNINSTALLER_DIR=...).
!ifndef UNINSTALLER_DIR
    !error "Name the uninstaller folder: makensis -DUNINSTALLER_DIR=build/windows-i686/Uninstaller ..."
!endif
!ifndef OUTFILE
    !define OUTFILE "orvessa-setup.exe"
!endif

; --- The installer -------------------------------------------------------------

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_GUID}"

Name "${PRODUCT_NAME_EN}"
OutFile "${OUTFILE}"
; Program Files: only administrators can write there, so nothing planted
; beside Uninstall.exe can run when someone uninstalls as an administrator.
InstallDir "$PROGRAMFILES\${PRODUCT_NAME_EN}"
RequestExecutionLevel admin
ShowInstDetails show

Page directory
Page instfiles

; The uninstaller runs as an administrator from the install folder, so the
; folder must be one that only administrators can write: one below Program
; Files. Sets the error flag for any other $INSTDIR, and for one the
; uninstaller would refuse: a "." or ".." name, a name ending in a dot or a
; blank. (To let users install anywhere, give the uninstaller a folder of
; its own, above, and drop this check.)
Function CheckInstallFolder
    ClearErrors
    StrCpy $2 "$INSTDIR\"
    StrCpy $3 0
  scan:
    StrCpy $1 $2 2 $3
    StrCmp $1 "" scanned
    StrCmp $1 ".\" refuse
    StrCmp $1 " \" refuse
    IntOp $3 $3 + 1
    Goto scan
  scanned:
    StrLen $0 "$PROGRAMFILES\"
    StrCpy $1 "$INSTDIR" $0
    StrCmp $1 "$PROGRAMFILES\" allowed
    StrLen $0 "$PROGRAMFILES64\"
    StrCpy $1 "$INSTDIR" $0
    StrCmp $1 "$PROGRAMFILES64\" allowed
  refuse:
    SetErrors
  allowed:
FunctionEnd

Function .onVerifyInstDir
    Call CheckInstallFolder
    IfErrors 0 +2
        Abort
FunctionEnd

; The stand-in product program (orvessa.nsi), built with this installer.
; Your own program replaces it in section "Product".
!tempfile PROGRAM_BUILT
!makensis '-DOUTFILE="${PROGRAM_BUILT}" "orvessa.nsi"' = 0

; AppConfig.xml, written here from the values above so that the uninstaller
; and the registry entry always name the same product.
!tempfile APPCONFIG
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '<?xml version="1.0" encoding="UTF-8"?>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '<AppConfig>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '  <GUID>${PRODUCT_GUID}</GUID>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '  <SoftwareNameEN>${PRODUCT_NAME_EN}</SoftwareNameEN>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '  <SoftwareNameCH>${PRODUCT_NAME_CH}</SoftwareNameCH>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '  <ProgramName>${PRODUCT_PROGRAM}</ProgramName>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '  <Version>${PRODUCT_VERSION}</Version>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '  <CompanyName>${PRODUCT_PUBLISHER}</CompanyName>$\r$\n'
!appendfile /CHARSET=UTF8 "${APPCONFIG}" '</AppConfig>$\r$\n'

Section "Product"
    ; Also for /D=... on the command line, which no page checks.
    Call CheckInstallFolder
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "Install ${PRODUCT_NAME_EN} into a folder below $PROGRAMFILES." /SD IDOK
        Abort
    ${EndIf}
    SetOutPath "$INSTDIR"
    File "/oname=${PRODUCT_PROGRAM}" "${PROGRAM_BUILT}"
    File "product/readme.txt"
    SetOutPath "$INSTDIR\data"
    File "product/data/*"
SectionEnd

Section "Uninstaller"
    SetOutPath "${UNINSTALLER_FOLDER}"
    File /r "${UNINSTALLER_DIR}/*"
    File "/oname=AppConfig.xml" "${APPCONFIG}"
SectionEnd

; A Start-menu folder: the product's shortcut and the uninstaller's.
!macro StartMenuFolder NAME
    CreateDirectory "$SMPROGRAMS\${NAME}"
    CreateShortCut "$SMPROGRAMS\${NAME}\${NAME}.lnk" "$INSTDIR\${PRODUCT_PROGRAM}"
    CreateShortCut "$SMPROGRAMS\${NAME}\Uninstall ${NAME}.lnk" "${UNINSTALLER_FOLDER}\Uninstall.exe"
!macroend

Section "Shortcuts"
    ; The uninstaller removes, under both names: the shortcuts on the user's
    ; and on the public desktop, and the folders in the user's Start-menu
    ; Programs. Create those you want (e.g. by the installer's language).
    SetOutPath "$INSTDIR"
    SetShellVarContext current
    !insertmacro StartMenuFolder "${PRODUCT_NAME_EN}"
    !insertmacro StartMenuFolder "${PRODUCT_NAME_CH}"
    CreateShortCut "$DESKTOP\${PRODUCT_NAME_EN}.lnk" "$INSTDIR\${PRODUCT_PROGRAM}"
    CreateShortCut "$DESKTOP\${PRODUCT_NAME_CH}.lnk" "$INSTDIR\${PRODUCT_PROGRAM}"
    SetShellVarContext all
    CreateShortCut "$DESKTOP\${PRODUCT_NAME_EN}.lnk" "$INSTDIR\${PRODUCT_PROGRAM}"
    CreateShortCut "$DESKTOP\${PRODUCT_NAME_CH}.lnk" "$INSTDIR\${PRODUCT_PROGRAM}"
    SetShellVarContext current
SectionEnd

Section "Entry"
    ; The product's entry, under the user's key, where the uninstaller reads
    ; it: installpath is the folder it removes; the rest is what Windows' list
    ; of programs shows and runs.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "installpath" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME_EN}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${PRODUCT_PROGRAM}",0'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_PUBLISHER}"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; In quotes: the path holds blanks, and Windows runs the value as a command line.
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER_FOLDER}\Uninstall.exe"'
SectionEnd

!delfile "${PROGRAM_BUILT}"
!delfile "${APPCONFIG}"

; The sample product's program, a stand-in for your own: it shows that it
; runs and ends when its box is answered. With /background it runs without a
; window for ten minutes (how a test keeps "the product running").
; orvessa-setup.nsi builds it; you ship your own program instead.

Unicode true
!include FileFunc.nsh
!include LogicLib.nsh

!ifndef OUTFILE
    !define OUTFILE "Orvessa.exe"
!endif

Name "Orvessa"
OutFile "${OUTFILE}"
Icon "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
SilentInstall silent
RequestExecutionLevel user
VIProductVersion 1.0.0.0
VIAddVersionKey ProductName "Orvessa"
VIAddVersionKey FileDescription "Orvessa (sample product)"
VIAddVersionKey FileVersion "1.0"
VIAddVersionKey CompanyName "Orvessa Ltd."
VIAddVersionKey LegalCopyright "Orvessa Ltd."

Section
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/background" $1
    ${IfNot} ${Errors}
        Sleep 600000
        Return
    ${EndIf}
    MessageBox MB_OK|MB_ICONINFORMATION "Orvessa is running.$\n$\nOK ends it."
SectionEnd

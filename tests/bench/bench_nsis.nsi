; The yardstick of the Windows start-up figure (scripts/bench --only windows):
; an NSIS uninstaller. Run silently, this installer writes it to C:\BenchNsis;
; the figure times `uninst.exe _?=C:\BenchNsis` (in place) to its first page.
Unicode true
Name "Orvessa"
OutFile "${OUTFILE}"
InstallDir "C:\BenchNsis"
RequestExecutionLevel admin
SilentInstall silent

Section
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninst.exe"
SectionEnd

UninstPage uninstConfirm
UninstPage instfiles

Section "Uninstall"
    Delete "$INSTDIR\uninst.exe"
    RMDir "$INSTDIR"
SectionEnd

; The Windows installer: installs for the current user only, into a folder the user can write, so
; the history stays beside the programs; adds a Start-menu entry and an uninstaller. The build
; passes SOURCE_DIR (the programs and the text), VERSION and OUTFILE.
; The programs are 64-bit, and so is the installer (it needs no 32-bit Windows layer).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "Tarnwick ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tarnwick"
InstallDirRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick" "InstallLocation"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick"

Section "Tarnwick"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${SOURCE_DIR}\tarnwick.exe"
  File "${SOURCE_DIR}\tarnwick-cli.exe"
  File "${SOURCE_DIR}\README-windows.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\Tarnwick"
  CreateShortcut "$SMPROGRAMS\Tarnwick\Tarnwick.lnk" "$INSTDIR\tarnwick.exe" "" "$INSTDIR\tarnwick.exe" 0
  CreateShortcut "$SMPROGRAMS\Tarnwick\Uninstall Tarnwick.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tarnwick ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tarnwick.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The results ("history.json") and the window's layout ("imgui.ini") are the user's: they stay.
Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\tarnwick.exe"
  Delete "$INSTDIR\tarnwick-cli.exe"
  Delete "$INSTDIR\README-windows.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tarnwick\Tarnwick.lnk"
  Delete "$SMPROGRAMS\Tarnwick\Uninstall Tarnwick.lnk"
  RMDir "$SMPROGRAMS\Tarnwick"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

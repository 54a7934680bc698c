<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>InstallingUI</name>
    <message>
        <source>MainWindowUI</source>
        <translation>{product} Uninstaller</translation>
    </message>
    <message>
        <source>UndoMerge</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>MainWindowUI</name>
    <message>
        <source>MainWindowUI</source>
        <translation>{product} Uninstaller</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>TheClientIsRunningPrnptTrdtT</source>
        <translation>{product} is running. Please close it and start the uninstaller again.</translation>
    </message>
    <message>
        <source>ThisSoftwareIsNotCurmXqDCfI</source>
        <translation>{product} is not installed on this computer.</translation>
    </message>
    <message>
        <source>DetermineTheUninstalfYANYiIa</source>
        <translation>Do you really want to uninstall {product} and all of its components?</translation>
    </message>
    <message>
        <source>BeganToUnloadWkJrSaJaAq</source>
        <translation>Removing program files...</translation>
    </message>
    <message>
        <source>DeleteShortcutULXVgdVTs</source>
        <translation>Deleting shortcuts...</translation>
    </message>
    <message>
        <source>ClearTheRegistryeuyqTkYHjj</source>
        <translation>Cleaning up the registry...</translation>
    </message>
    <message>
        <source>Uninstalled</source>
        <translation>Uninstall finished</translation>
    </message>
</context>
<context>
    <name>UnInstallCompletedUI</name>
    <message>
        <source>MainWindowUI</source>
        <translation>{product} Uninstaller</translation>
    </message>
    <message>
        <source>Uninstalled</source>
        <translation>{product} has been uninstalled</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Done</translation>
    </message>
</context>
<context>
    <name>UpperWidgeUI</name>
    <message>
        <source>MainWindowUI</source>
        <translation>{product} Uninstaller</translation>
    </message>
</context>
<context>
    <name>appinstaller::CustomTitleWidget</name>
    <message>
        <source>QuintreluZxkRHANyR</source>
        <translation>{product}</translation>
    </message>
    <message>
        <source>ProductLogoKqWzRt</source>
        <translation>{product} logo</translation>
    </message>
    <message>
        <source>CloseWindowHtRdXa</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>appinstaller::InstallingPage</name>
    <message>
        <source>UninstallProgressMnVbQe</source>
        <translation>Uninstall progress</translation>
    </message>
    <message>
        <source>CannotCloseWhileRunningTbWqSe</source>
        <translation>The uninstall cannot be stopped. You can close the window once it has finished.</translation>
    </message>
</context>
<context>
    <name>appinstaller::UnInstallCompletedPage</name>
    <message numerus="yes">
        <source>UninstalledItemsRemainQfTzWbKd</source>
        <translation>
            <numerusform>Uninstalled, but %n item could not be removed:</numerusform>
            <numerusform>Uninstalled, but %n items could not be removed:</numerusform>
        </translation>
    </message>
    <message>
        <source>CouldNotBeRemovedHxVmRaPe</source>
        <translation>could not be removed</translation>
    </message>
    <message>
        <source>KeptForSafetyNcLdYwQu</source>
        <translation>kept: protected location</translation>
    </message>
    <message>
        <source>InvalidInstallPathRtGeSoLa</source>
        <translation>no valid install folder recorded</translation>
    </message>
    <message>
        <source>UnsafeNameSkippedPwUcIeBn</source>
        <translation>skipped: unsafe product name</translation>
    </message>
    <message numerus="yes">
        <source>NotUninstalledRunAgainLaterKwXb</source>
        <translation>
            <numerusform>Not uninstalled: %n item stayed. Run the uninstall again once it is free:</numerusform>
            <numerusform>Not uninstalled: %n items stayed. Run the uninstall again once they are free:</numerusform>
        </translation>
    </message>
    <message>
        <source>InUseByAnotherProgramGtWsXe</source>
        <translation>in use by another program</translation>
    </message>
    <message>
        <source>AccessDeniedPbRnUy</source>
        <translation>access denied</translation>
    </message>
    <message>
        <source>CannotBeReachedVmQaLo</source>
        <translation>cannot be reached</translation>
    </message>
    <message>
        <source>GoesWhenItsProgramEndsHsYcNd</source>
        <translation>in use: goes when the program using it ends</translation>
    </message>
    <message>
        <source>KeptToRunTheUninstallAgainZrEm</source>
        <translation>kept to run the uninstall again</translation>
    </message>
    <message>
        <source>EntryKeptRunAgainFromProgramsWqLs</source>
        <translation>kept: the uninstall can run again from the list of programs</translation>
    </message>
    <message numerus="yes">
        <source>NotFullyUninstalledItemsRemainVcXoLs</source>
        <translation>
            <numerusform>{product} was not fully uninstalled: %n item remains:</numerusform>
            <numerusform>{product} was not fully uninstalled: %n items remain:</numerusform>
        </translation>
    </message>
    <message>
        <source>LeftBehindListJxTbNe</source>
        <translation>Items not removed</translation>
    </message>
    <message>
        <source>SucceededMarkPqLrWn</source>
        <translation>Succeeded</translation>
    </message>
    <message>
        <source>NotAFolderKeptMxRfQaZe</source>
        <translation>kept: not a folder</translation>
    </message>
    <message>
        <source>LinkRemovedFolderKeptLfTsQo</source>
        <translation>a link: the folder it leads to, %1, was not removed</translation>
    </message>
</context>
</TS>

// The install disk's checks of the directory it installs into (INSTALL.BAT
// runs "ravvel /T target" before it copies anything, and "ravvel /A target"
// for its advice): written here, once, since a batch file can neither take a
// path apart nor count its characters.
#pragma once

// The target must be a full path (a drive, a colon, a backslash), hold no
// '/', leave an ETC (the target, without its trailing backslashes, and
// "\ETC") that DOS takes, be an existing directory, and hold no file named
// BIN. 0 when it does; otherwise 1 after one ERROR line that names the cause.
int CheckInstallTarget(const char *target);

// The lines that tell where the programs are and what to add to
// AUTOEXEC.BAT, for the target without its trailing backslashes; 0, or 1
// after CheckInstallTarget's ERROR line.
int AdviseInstallTarget(const char *target);

@ECHO OFF
REM INSTALL target [drive]: installs the morvek programs from this disk
REM into target\BIN and makes target\ETC where missing, for example
REM   A:\INSTALL C:\NET
REM The disk is in drive A: unless the second argument names another (B:).
REM The package's unpacker puts each program in place whole or not at all.
REM Nothing in target\ETC is touched: an existing profile stays as it is.
REM Every refusal is one ERROR line and error level 1.
SET MVDISK=%2
IF "%2"=="" SET MVDISK=A:
IF "%1"=="" GOTO usage
IF NOT EXIST %MVDISK%\BIN\RAVVEL.COM GOTO nodisk
IF NOT EXIST %1\NUL GOTO missing
IF NOT EXIST %1\BIN\NUL MD %1\BIN >NUL
IF NOT EXIST %1\BIN\NUL GOTO nodir
IF NOT EXIST %1\ETC\NUL MD %1\ETC >NUL
IF NOT EXIST %1\ETC\NUL GOTO nodir
@MORVEK_INSTALL_STEPS@
ECHO The programs are installed in %1\BIN.
ECHO Add to AUTOEXEC.BAT:  SET ETC=%1\ETC  and  SET PATH=%%PATH%%;%1\BIN
GOTO end
:usage
ECHO ERROR:  Name the directory to install into, for example A:\INSTALL C:\NET
IF EXIST %MVDISK%\BIN\RAVVEL.COM %MVDISK%\BIN\RAVVEL >NUL
GOTO end
:nodisk
ECHO ERROR:  No programs in %MVDISK%\BIN: name the disk's drive, as in B:\INSTALL C:\NET B:
GOTO end
:missing
ECHO ERROR:  %1 does not exist: make it first, or name another directory
%MVDISK%\BIN\RAVVEL >NUL
GOTO end
:nodir
ECHO ERROR:  Cannot make %1\BIN and %1\ETC: disk full or write-protected
%MVDISK%\BIN\RAVVEL >NUL
:end
SET MVDISK=

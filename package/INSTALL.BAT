@ECHO OFF
REM INSTALL target [drive]: installs the morvek programs from this disk
REM into target\BIN and makes target\ETC where missing, for example
REM   A:\INSTALL C:\NET
REM The disk is in drive A: unless the second argument names another (B:).
REM The package's unpacker puts each program in place whole or not at all.
REM Nothing in target\ETC is touched: an existing profile stays as it is.
REM Every refusal is one ERROR line and error level 1: where this disk's
REM unpacker cannot be run, the one beside this file (%0\..\BIN) sets it.
SET MVDISK=%2
IF "%2"=="" SET MVDISK=A:
IF "%1"=="" GOTO usage
IF NOT EXIST %MVDISK%\BIN\RAVVEL.COM GOTO nodisk
REM The target: a full path without '/', whose ETC DOS takes, a directory
REM holding no file BIN or ETC. The unpacker says what is wrong.
%MVDISK%\BIN\RAVVEL /T %1
IF ERRORLEVEL 1 GOTO end
SET MVDIR=%1\BIN
IF NOT EXIST %1\BIN\NUL MD %1\BIN >NUL
IF NOT EXIST %1\BIN\NUL GOTO nodir
@MORVEK_INSTALL_STEPS@
SET MVDIR=%1\ETC
IF NOT EXIST %1\ETC\NUL MD %1\ETC >NUL
IF NOT EXIST %1\ETC\NUL GOTO nodir
%MVDISK%\BIN\RAVVEL /A %1
GOTO end
:usage
ECHO ERROR:  Name the directory to install into, for example A:\INSTALL C:\NET
GOTO failed
:nodisk
ECHO ERROR:  No programs in %MVDISK%\BIN: name the disk's drive, as in B:\INSTALL C:\NET B:
GOTO failed
:nodir
ECHO ERROR:  Cannot make %MVDIR%: the disk is full or write-protected
:failed
IF EXIST %MVDISK%\BIN\RAVVEL.COM %MVDISK%\BIN\RAVVEL >NUL
IF NOT EXIST %MVDISK%\BIN\RAVVEL.COM %0\..\BIN\RAVVEL >NUL
:end
SET MVDISK=
SET MVDIR=

@echo off
rem Checks this game folder with kelmora-check.exe and keeps the window open until a key
rem is pressed. On a first install it makes kelmora\kelmora.xml and the data files from
rem kelmora\samples (every module off); it never replaces a file that is there.
cd /d "%~dp0"
kelmora-check.exe --setup %*
echo.
pause

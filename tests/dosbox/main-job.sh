#!/usr/bin/env bash
# The main job in DOS: the sample package tree under DOSBox.
#
#   tests/dosbox/main-job.sh BUILD_DIR     (BUILD_DIR/dos holds the .COM files)
#
# Builds nothing. Copies sample/ to a scratch directory (the shipped tree
# stays as it is), puts the programs into C:\NET\BIN, and runs in DOSBox
#   KITLEVEL TESK 2.1, LODRANT A:\ SAMPLE.DLL, LODRANT A:\ SAMPLE.DLL
# then shows what a person at the DOS prompt would have seen: each command
# with its output, and the resulting profile and installed file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
dos=$(cd "$1" && pwd)/dos
for program in KITLEVEL LODRANT RAVVEL; do
  [ -f "$dos/$program.COM" ] || { echo "not built: $dos/$program.COM" >&2; exit 1; }
done
command -v dosbox >/dev/null || { echo "dosbox is not installed" >&2; exit 1; }

scratch=$(mktemp -d /tmp/morvek-dos-job-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root/sample/C" "$root/sample/A" "$scratch/"
mkdir -p "$scratch/C/WINDOWS/SYSTEM" "$scratch/C/NET/BIN" "$scratch/C/NET/ETC" "$scratch/E"
cp "$dos/KITLEVEL.COM" "$dos/LODRANT.COM" "$dos/RAVVEL.COM" "$scratch/C/NET/BIN/"

# The session, one command per line: what the person types.
commands=(
  'KITLEVEL TESK 2.1'
  'LODRANT A:\ SAMPLE.DLL'
  'LODRANT A:\ SAMPLE.DLL'
  'TYPE C:\NET\ETC\MORVEK.INI'
  'DIR C:\WINDOWS\SYSTEM'
  'TYPE C:\WINDOWS\SYSTEM\SAMPLE.DLL'
)
{
  printf '@ECHO OFF\r\n'
  printf 'SET ETC=C:\\NET\\ETC\r\nSET PATH=C:\\NET\\BIN;C:\\WINDOWS;Z:\\\r\nSET COMSPEC=Z:\\COMMAND.COM\r\n'
  printf 'C:\r\nCD \\\r\n'
  for i in "${!commands[@]}"; do
    printf '%s >E:\\OUT%d.TXT\r\n' "${commands[$i]}" "$i"
    for level in 0 1 2 3 4 5 6 7 8 9; do
      printf 'IF ERRORLEVEL %d ECHO %d>>E:\\RC%d.TXT\r\n' "$level" "$level" "$i"
    done
  done
  printf 'EXIT\r\n'
} > "$scratch/E/JOB.BAT"

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$scratch" timeout 120 \
  dosbox -conf "$here/dosbox.conf" -noautoexec \
  -c "mount c \"$scratch/C\"" -c "mount a \"$scratch/A\"" -c "mount e \"$scratch/E\"" \
  -c 'e:' -c 'call JOB.BAT' -c 'exit' >/dev/null 2>&1 || { echo "DOSBox did not finish" >&2; exit 1; }

echo "ETC=C:\\NET\\ETC  PATH=C:\\NET\\BIN;C:\\WINDOWS;Z:\\  COMSPEC=Z:\\COMMAND.COM"
for i in "${!commands[@]}"; do
  echo
  echo "C:\\>${commands[$i]}"
  tr -d '\r' < "$scratch/E/OUT$i.TXT"
  case ${commands[$i]} in
    KITLEVEL*|LODRANT*)
      status=$(tail -n 1 "$scratch/E/RC$i.TXT" 2>/dev/null | tr -d '\r')
      echo "[exit status ${status:-?}]";;
  esac
done
echo
echo "== on the host: the resulting profile and installed file, byte for byte"
for file in C/NET/ETC/MORVEK.INI C/WINDOWS/SYSTEM/SAMPLE.DLL; do
  echo "-- $file"
  od -c "$scratch/$file" | sed -n '1,40p'
done
if cmp -s "$scratch/A/SAMPLE.DL#" "$scratch/C/WINDOWS/SYSTEM/SAMPLE.DLL"; then
  echo "SAMPLE.DLL is byte for byte the packed SAMPLE.DL#."
else
  echo "SAMPLE.DLL differs from the packed SAMPLE.DL#." >&2
  exit 1
fi

#!/bin/sh
# The piblev program loads the C library alone: the C++ runtime is linked in,
# nothing needs libm, and SDL2 is opened only when a window is wanted.
#
#   sh tests/links_libc_only.sh PROGRAM
set -eu
program=$1
libraries=$(ldd "$program")
printf '%s\n' "$libraries"
if printf '%s\n' "$libraries" | grep -E 'libstdc\+\+|libm\.so|libgcc_s|libSDL2'; then
  echo "FAIL: $program loads the libraries above"
  exit 1
fi
printf '%s\n' "$libraries" | grep -q 'libc\.so' || { echo "FAIL: no C library?"; exit 1; }

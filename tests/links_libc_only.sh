#!/bin/sh
# The piblev program loads the C library alone: nothing needs the C++ runtime
# (not even linked in, where its start-up work would run at every start) or
# libm, and SDL2 is opened only when a window is wanted.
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
# Linked in statically, the C++ runtime would still cost each start its
# initialisers and relocations: none of its symbols may be in the program.
if command -v nm >/dev/null 2>&1 && nm "$program" >/dev/null 2>&1; then
  runtime=$(nm "$program" | grep -E ' (__gxx_personality_v0|__cxa_guard_acquire|__cxa_throw|_Znwm|_ZNSt)' || true)
  if [ -n "$runtime" ]; then
    printf '%s\n' "$runtime" | head -20
    echo "FAIL: $program holds the C++ runtime's symbols above"
    exit 1
  fi
fi

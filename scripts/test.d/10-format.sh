#!/bin/sh
# Every C++ file is formatted with the project's clang-format style.
set -eu
cd "$(dirname "$0")/../.."
format=$(command -v clang-format-14 || command -v clang-format)
# shellcheck disable=SC2046  # the file list splits on purpose
git ls-files '*.cpp' '*.h' | xargs "$format" --dry-run -Werror
echo "format: every file as clang-format writes it"

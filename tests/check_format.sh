#!/bin/bash
# The sources stay formatted by the project's .clang-format. Fails when the file list cannot be
# had (no git, or git refusing the checkout) or is empty: a check of no file is no check.
# Usage: check_format.sh <source directory>
set -euo pipefail
cd "$1"
files=$(git ls-files '*.cpp' '*.h') || { echo "format: git ls-files failed" >&2; exit 1; }
[ -n "$files" ] || { echo "format: no source file to check" >&2; exit 1; }
count=$(wc -l <<<"$files")
xargs clang-format --dry-run --Werror <<<"$files"
echo "format: $count files checked"

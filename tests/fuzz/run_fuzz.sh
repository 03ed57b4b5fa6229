#!/bin/bash
# Builds one fuzz target natively with clang's libFuzzer, AddressSanitizer and UBSan, and runs it
# for a number of inputs from its seed corpus. Prints libFuzzer's figures; fails on any finding.
# Targets: ico (the ICO parser), cbor and json (the browser's message readers), transport (its
# framing). The PNG frames are WIC's, so their harness runs under Wine instead (frame_fuzz.cpp).
# Usage: run_fuzz.sh <target> <inputs> <work directory> [program icon.ico, for ico]
set -euo pipefail
target=$1
runs=$2
work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
fuzz=$root/tests/fuzz
browser=$root/engines/browser
includes=(-I"$root")
case $target in
    ico) sources=("$root/shell/ico.cpp") max_len=70000 ;;
    cbor | json) sources=("$browser/message.cpp" "$browser/base64.cpp") max_len=4096 ;;
    # The transport's header names Win32 types; natively they come from the shim.
    transport)
        sources=("$browser/transport.cpp" "$browser/message.cpp" "$browser/base64.cpp") max_len=4096
        includes=(-I"$fuzz/shim" "${includes[@]}")
        ;;
    *)
        echo "unknown target $target" >&2
        exit 2
        ;;
esac
# Debian's versioned name, when the plain one is missing.
cxx=$(command -v clang++ || command -v clang++-14)
rm -rf "$work"
mkdir -p "$work/corpus"
cp "$fuzz/corpus/$target"/* "$work/corpus/"
if [[ $target == ico && -n ${4:-} ]]; then cp "$4" "$work/corpus/quillora.ico"; fi
"$cxx" -std=c++20 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${includes[@]}" "$fuzz/${target}_fuzz.cpp" "${sources[@]}" -o "$work/${target}_fuzz"
cd "$work"
# Coverage figures (cov: edges, ft: features) come with the final line; a finding leaves its input
# as crash-* (or leak-*, timeout-*) in the work directory.
nice ./"${target}_fuzz" -runs="$runs" -print_final_stats=1 -max_len="$max_len" corpus 2>"$work/fuzz.log" || {
    tail -n 40 "$work/fuzz.log"
    exit 1
}
grep -E 'DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added' \
    "$work/fuzz.log"
echo "$target: no findings in $runs inputs"

#!/usr/bin/env bash
# Builds and runs the whole test suite: the optimised build, then the tests again
# under the address and undefined-behaviour sanitizers.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
# Each part ends with the seconds it took, so that a slow run shows where its time went.
took() { echo "test.sh: $1 took $((SECONDS - started)) s"; started=$SECONDS; }
started=$SECONDS
# LLVM's linker, when there is one, links the large test programs several times faster.
link=()
if command -v ld.lld >/dev/null; then link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld); fi

"$here/scripts/build.sh" "$here/build" "${link[@]}"
took "the build"
# No folder of src/ includes one above it (python3 comes with the build's packages).
python3 "$here/scripts/check_layers.py" "$here/src"
(cd "$here/build" && ctest --output-on-failure --parallel "$jobs" --timeout 900)
took "the tests"

if [[ "${TINTAVER_SKIP_SANITIZERS:-0}" != "1" ]]; then
  "$here/scripts/build.sh" "$here/build-sanitize" -DTINTAVER_SANITIZE=ON -DTINTAVER_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Debug "${link[@]}"
  took "the sanitizer build"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Only the software Vulkan driver's own leaks are suppressed.
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp"
  # The sanitizers run the fast suite, which holds every parser and decoder, the
  # catalogue and the updater, and of the slow tests those labelled `sanitize`: one
  # start-up of the window and the device agreement tests (CMakeLists.txt labels them).
  # One run of both, so that the long ones start first and overlap the short ones.
  (cd "$here/build-sanitize" && ctest --output-on-failure --parallel "$jobs" --timeout 1800 -L "fast|sanitize")
  took "the sanitizer tests"
fi

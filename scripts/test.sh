#!/usr/bin/env bash
# Builds and runs the whole test suite: the optimised build, the fuzz targets for a
# bounded time each, then the tests again under the address and undefined-behaviour
# sanitizers.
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
# Every C++ file as the pinned clang-format writes it.
"$here/scripts/check_format.sh"
(cd "$here/build" && ctest --output-on-failure --parallel "$jobs" --timeout 900)
took "the tests"

if [[ "${TINTAVER_SKIP_FUZZ:-0}" != "1" ]]; then
  # The libFuzzer targets, built by clang alone (and nothing else of the program), run
  # side by side for 30 s each under the address and undefined-behaviour sanitizers; a
  # crash, a sanitizer report, or one input taking over 20 s fails. The committed seeds
  # are read only: what a run finds goes to a scratch corpus, and the input of a
  # failure to build-fuzz/artifacts/.
  "$here/scripts/install-deps.sh" --fuzz
  CC=clang-19 CXX=clang++-19 cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTINTAVER_FUZZ=ON -DTINTAVER_BUILD_BENCH=OFF "${link[@]}" >/dev/null
  cmake --build "$here/build-fuzz" --parallel "$jobs" --target fuzz_targets
  took "the fuzz build"
  fuzz_targets=()
  for source in "$here"/tests/fuzz/*_fuzz.cpp; do fuzz_targets+=("$(basename "$source" .cpp)"); done
  fuzz_dir="$here/build-fuzz/runs"
  rm -rf "$fuzz_dir" "$here/build-fuzz/artifacts"
  mkdir -p "$fuzz_dir" "$here/build-fuzz/artifacts"
  declare -A fuzz_pid
  for t in "${fuzz_targets[@]}"; do
    mkdir "$fuzz_dir/$t"
    UBSAN_OPTIONS=print_stacktrace=1 "$here/build-fuzz/$t" -max_total_time=30 -timeout=20 \
      -artifact_prefix="$here/build-fuzz/artifacts/$t-" "$fuzz_dir/$t" "$here/tests/fuzz/corpus/$t" \
      >"$fuzz_dir/$t.log" 2>&1 &
    fuzz_pid[$t]=$!
  done
  fuzz_failed=()
  for t in "${fuzz_targets[@]}"; do
    if wait "${fuzz_pid[$t]}"; then
      echo "test.sh: $t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$fuzz_dir/$t.log")"
    else
      echo "test.sh: $t FAILED; its log:"
      cat "$fuzz_dir/$t.log"
      fuzz_failed+=("$t")
    fi
  done
  took "the fuzz runs"
  if ((${#fuzz_failed[@]} > 0)); then
    echo "test.sh: the fuzz targets ${fuzz_failed[*]} failed"
    exit 1
  fi
fi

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

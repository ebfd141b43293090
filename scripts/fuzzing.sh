# Shared by the scripts/fuzz-* runners (sourced, not run).
# fuzz_available NAME: whether clang with its libFuzzer runtime is there;
# prints "NAME: skipped (...)" when not.
fuzz_available() {
  if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
    echo "$1: skipped (clang not found)"
    return 1
  fi
  local probe status=0
  probe="$(mktemp -d)"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/p.cpp"
  clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 || status=1
  rm -rf "$probe"
  [ "$status" -eq 0 ] || echo "$1: skipped (clang has no libFuzzer runtime)"
  return "$status"
}

# asan_configure DIR: configures the sanitizer build of the libraries
# without Qt. Where clang has its libFuzzer runtime, clang builds it with the
# fuzz targets, which then link the objects the tests use instead of a build
# of their own; the libraries are compiled at -O1 there (clang's -O0 frames
# under ASan are too large for the corpus's deep recursions). Otherwise gcc
# builds it at -O0, without fuzz targets. Line tables only (-g1): reports
# still name file and line, and sources compile a good deal faster.
asan_configure() {
  local dir="$1"
  if fuzz_available asan >/dev/null; then
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DTRELVIK_ENGINE_ONLY=ON -DTRELVIK_SANITIZE=ON -DTRELVIK_BENCH=OFF -DTRELVIK_FUZZ=ON \
      "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" \
      "-DTRELVIK_TEST_SHARDS=${TRELVIK_TEST_SHARDS:-4}" >/dev/null
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTRELVIK_ENGINE_ONLY=ON -DTRELVIK_SANITIZE=ON \
      -DTRELVIK_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
      "-DTRELVIK_TEST_SHARDS=${TRELVIK_TEST_SHARDS:-4}" >/dev/null
  fi
}

# fuzz_build TARGET...: builds the targets in the sanitizer build ($build),
# configuring it first when it is not there. The runners share that build
# and may run at once: a lock makes their builds take turns.
fuzz_build() {
  mkdir -p "$build"
  (
    flock 9
    [ -f "$build/CMakeCache.txt" ] || asan_configure "$build"
    cmake --build "$build" --parallel "${TRELVIK_JOBS:-$(nproc)}" --target "$@"
  ) 9>"$build/.build-lock"
}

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

# fuzz_build TARGET...: builds the targets in the fuzzing build ($build).
# The runners share that build and may run at once: a lock makes their
# builds take turns. -O1 with line tables is the usual fuzzing build: nearly
# the speed of -O2, and a good deal quicker to compile.
fuzz_build() {
  mkdir -p "$build"
  (
    flock 9
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
      -DTRELVIK_FUZZ=ON -DTRELVIK_ENGINE_ONLY=ON -DTRELVIK_BENCH=OFF >/dev/null
    cmake --build "$build" --parallel "${TRELVIK_JOBS:-$(nproc)}" --target "$@"
  ) 9>"$build/.build-lock"
}

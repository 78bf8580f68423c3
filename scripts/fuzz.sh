#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS (default 600).
# The test command runs them briefly; run this for a longer session.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$here/.."
seconds="${1:-600}"
"$here/setup.sh" --test
CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORVANE_FUZZ=ON -DZORVANE_BUILD_TESTS=OFF -DZORVANE_WERROR="${ZORVANE_WERROR:-OFF}" >/dev/null
cmake --build "$top/build-fuzz" -j "$(nproc)"
status=0
for target in "$top"/build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$top/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for ${seconds}s" >&2
  # Each input within 1 GB of memory (no one allocation over 512 MB) and
  # 10 s: a small input that makes a parser hold or work without bound is a
  # finding like a crash.
  if ! (cd "$top/build-fuzz" && "$target" -max_total_time="$seconds" -max_len=4096 \
          -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
          -print_final_stats=0 "$corpus" "$top/fuzz/seeds/$name" 2> "$top/build-fuzz/$name.log"); then
    echo "$name FAILED; its log:" >&2
    tail -n 60 "$top/build-fuzz/$name.log" >&2
    status=1
  fi
done
if [ $status -eq 0 ]; then echo "fuzz: all targets ran clean"; fi
exit $status

#!/usr/bin/env bash
# Builds and runs the libFuzzer targets. See docs/fuzzing.md.
#   run.sh build BUILD_DIR [coverage]   configure and build (coverage: source-based coverage build)
#   run.sh replay BUILD_DIR             every corpus file (seeds and regression inputs) through its target
#   run.sh fuzz BUILD_DIR SECONDS [JOBS]  each target for SECONDS on a scratch copy of its corpus, JOBS at once
#   run.sh runs BUILD_DIR RUNS [JOBS]   each target for RUNS inputs (the recorded long run)
#   run.sh coverage COV_BUILD_DIR CORPUS_ROOT   lines reached per target by CORPUS_ROOT/<target>
# Any crash, leak, sanitizer report or broken promise fails the command; its input is kept in
# BUILD_DIR/findings/<target>/.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
corpus="$root/tests/fuzz/corpus"

# FUZZ_TARGETS (blank-separated) picks some of them.
all_targets="archive bench calfactors cli command discovery identify import logger loopback measure platformfile
    report_csv script sequencefile testfile transcript uncertainty uri"
# Targets that stop on a fault of the program not mended yet: left out unless FUZZ_TARGETS names
# them (none at present).
pending_targets="${FUZZ_PENDING-}"
for p in $pending_targets; do
    all_targets="$(echo " $all_targets " | sed "s/ $p / /")"
done
read -r -a targets <<<"$(echo ${FUZZ_TARGETS:-$all_targets})"

dict_of() {
    case "$1" in
        command | discovery | identify | loopback | measure) echo "$here/dict/scpi.dict" ;;
        bench) echo "$here/dict/bench.dict" ;;
        transcript) echo "$here/dict/transcript.dict" ;;
        cli) echo "$here/dict/cli.dict" ;;
        uri) echo "$here/dict/uri.dict" ;;
        archive) echo "" ;;
        *) echo "$here/dict/files.dict" ;;
    esac
}

# Sources whose lines count for a target's coverage: the parser's own files.
sources_of() {
    case "$1" in
        archive) echo "src/app/ArchiveFormat.cpp src/app/FileExtractor.cpp" ;;
        bench) echo "sim/Bench.cpp" ;;
        calfactors) echo "src/script/CalFactors.cpp" ;;
        cli) echo "src/cli/Commands.cpp" ;;
        command) echo "src/bus/CommandLayer.cpp src/bus/BusSession.cpp" ;;
        discovery) echo "src/bus/Discovery.cpp" ;;
        identify) echo "src/bus/Identify.cpp" ;;
        import) echo "src/store/ReportImport.cpp" ;;
        logger) echo "src/results/Logger.cpp" ;;
        loopback) echo "src/script/Loopback.cpp" ;;
        measure) echo "src/script/MeasureStep.cpp" ;;
        platformfile) echo "src/data/ChanData.cpp src/script/ChannelFrequencies.cpp src/script/BraceExpansion.cpp" ;;
        report_csv) echo "src/results/ReportTable.cpp" ;;
        script) echo "src/script/PrepareScript.cpp src/script/BraceExpansion.cpp" ;;
        sequencefile) echo "src/data/SequenceFile.cpp" ;;
        testfile) echo "src/data/TestFile.cpp" ;;
        transcript) echo "src/common/TranscriptFormat.cpp sim/Replay.cpp" ;;
        uncertainty) echo "src/data/Uncertainty.cpp" ;;
        uri) echo "src/store/ResultsStore.cpp src/store/PostgresDatabase.cpp" ;;
    esac
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
common=(-timeout=60 -rss_limit_mb=2048 -print_final_stats=1)

options_of() {
    local d
    d="$(dict_of "$1")"
    [ -n "$d" ] && echo "-dict=$d"
    return 0
}

# How many processes fuzz a target at once in the "runs" mode: FUZZ_SPLIT="calfactors:4 archive:2"
# gives those targets 4 and 2 (each runs its share of the inputs on the shared corpus).
split_of() {
    local entry
    for entry in ${FUZZ_SPLIT:-}; do
        [ "${entry%%:*}" = "$1" ] && { echo "${entry##*:}"; return; }
    done
    echo 1
}

# Runs one target; its log goes to BUILD_DIR/logs/<target>.log (with several processes, to
# BUILD_DIR/logs/<target>/fuzz-<n>.log).
run_one() {
    local build="$1" t="$2" parts="$3"
    shift 3
    mkdir -p "$build/findings/$t" "$build/logs"
    local opts ok=1 logs
    opts="$(options_of "$t")"
    if ((parts > 1)); then
        rm -rf "$build/logs/$t"
        mkdir -p "$build/logs/$t"
        # shellcheck disable=SC2086
        (cd "$build/logs/$t" && "$build/fuzz_$t" "${common[@]}" $opts -artifact_prefix="$build/findings/$t/" \
            -jobs="$parts" -workers="$parts" "$@" >jobs.log 2>&1) || ok=0
        logs=("$build/logs/$t"/fuzz-*.log)
        grep -q "ERROR: \|BROKEN" "${logs[@]}" && ok=0
    else
        # shellcheck disable=SC2086
        "$build/fuzz_$t" "${common[@]}" $opts -artifact_prefix="$build/findings/$t/" "$@" \
            >"$build/logs/$t.log" 2>&1 || ok=0
        logs=("$build/logs/$t.log")
    fi
    if ((ok)); then
        echo "   $t: $(cat "${logs[@]}" | awk '/^stat::number_of_executed_units/ {n += $2} END {print n}') inputs, no finding"
    else
        echo "!! $t failed: see ${logs[*]} and $build/findings/$t/"
        cat "${logs[@]}" | grep -v '^    #[0-9]* 0x[0-9a-f]* in \(fuzzer::\|__libc\|_start\|main \)' | tail -n 40
        return 1
    fi
}

cmd="${1:-}"
build="${2:-}"
[ -n "$build" ] || { sed -n '2,10p' "$0"; exit 2; }
build="$(realpath -m "$build")"
case "$cmd" in
    build)
        extra=()
        [ "${3:-}" = coverage ] && extra=(-DQUILLON_FUZZ_COVERAGE=ON)
        launcher=()
        command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
            -DQUILLON_FUZZ=ON -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF \
            "${launcher[@]}" "${extra[@]}" >/dev/null
        cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quillon_fuzz
        ;;
    replay)
        failed=0
        for t in "${targets[@]}"; do
            run_one "$build" "$t" 1 -runs=0 "$corpus/$t" || failed=1
        done
        exit "$failed"
        ;;
    fuzz | runs)
        amount="$3"
        jobs="${4:-$(nproc)}"
        limit=(-max_total_time="$amount")
        failed=0
        pids=()
        names=()
        for t in "${targets[@]}"; do
            # New inputs go to a scratch copy: the repository's corpus changes only by hand.
            work="$build/corpus/$t"
            mkdir -p "$work"
            cp -n "$corpus/$t"/* "$work"/ 2>/dev/null || true
            parts=1
            if [ "$cmd" = runs ]; then
                parts="$(split_of "$t")"
                limit=(-runs="$(((amount + parts - 1) / parts))")
            fi
            run_one "$build" "$t" "$parts" "${limit[@]}" "$work" &
            pids+=($!)
            names+=("$t")
            while (($(jobs -rp | wc -l) >= jobs)); do
                wait -n || failed=1
            done
        done
        while (($(jobs -rp | wc -l) > 0)); do
            wait -n || failed=1
        done
        exit "$failed"
        ;;
    coverage)
        where="$3"
        profiles="$build/profiles"
        rm -rf "$profiles"
        mkdir -p "$profiles"
        printf '%-14s %10s %10s %8s  %s\n' target lines reached percent files
        for t in "${targets[@]}"; do
            # An input that stops the target still leaves the lines reached so far.
            LLVM_PROFILE_FILE="$profiles/$t.profraw" "$build/fuzz_$t" -runs=0 "$where/$t" >/dev/null 2>&1 || true
            llvm-profdata merge -sparse "$profiles/$t.profraw" -o "$profiles/$t.profdata"
            # The parser's own rows of the report (its paths depend on how the build named them).
            llvm-cov report "$build/fuzz_$t" -instr-profile="$profiles/$t.profdata" |
                awk -v t="$t" -v want=" $(sources_of "$t") " '
                    NF >= 10 {
                        n = split(want, w, " ")
                        for (k = 1; k <= n; ++k) {
                            s = w[k]; name = $1
                            if (length(name) >= length(s) && substr(name, length(name) - length(s) + 1) == s) {
                                lines += $8; missed += $9
                            }
                        }
                    }
                    END { printf "%-14s %10d %10d %7.1f%%  %s\n", t, lines, lines - missed,
                          lines ? 100 * (lines - missed) / lines : 0, want }'
        done
        ;;
    *)
        sed -n '2,10p' "$0"
        exit 2
        ;;
esac

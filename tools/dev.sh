#!/usr/bin/env bash
# Sets up a Debian 12 machine for Quillon, builds it, and runs it or its tests.
#   tools/dev.sh run     install what is missing, build, start Quillon on the simulated bench
#   tools/dev.sh test    install what is missing, build, run the whole test suite
#   tools/dev.sh bench   install what is missing, build in release mode, run the benchmarks
#   tools/dev.sh package install what is missing, build in release mode, make the Debian package
# Environment: BUILD_DIR (default: build), QUILLON_SANITIZE=ON for an ASan/UBSan build,
# QUILLON_WERROR=ON to treat warnings as errors, QUILLON_DEBUG_INFO=lines for line tables only
# (a build folder of about 300 MB instead of 1.1 GB), JOBS (default: all cores).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
jobs="${JOBS:-$(nproc)}"

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libyaml-cpp-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-format
    locales fonts-liberation2 fonts-dejavu-core
    xvfb xauth poppler-utils
    python3 python3-pyvisa
    # SHA-256 of saved reports (libcrypto)
    libssl-dev
    # renders the application icon's PNG sizes from its SVG
    librsvg2-bin
    # validators of the launcher (.desktop) and the AppStream metainfo
    desktop-file-utils appstream
    # the package test renders the manual page quillon(1) with man -l
    man-db
    # the printing test's own CUPS server and its PDF printer queue
    cups printer-driver-cups-pdf
    # the JSON record beside each saved report; its schema checked by the tests
    nlohmann-json3-dev python3-jsonschema
    # The results store: SQLite by default, PostgreSQL for a lab (client library, and the server the tests start)
    libsqlite3-dev
    libpq-dev
    postgresql
    # The trends window's plots (Qt Charts' CMake package needs Qt OpenGL's, which its -dev does not pull in)
    qt6-charts-dev libqt6opengl6-dev
    # the window-manager decoration hints written through the X connection
    libxcb1-dev
    # libFuzzer targets and their coverage (tests/fuzz/libfuzzer)
    clang libclang-rt-14-dev llvm
    # the command line's parser; its JUnit files read back by a real JUnit reader in the tests
    libcli11-dev python3-junitparser
    # cpack's Debian package looks at each file with file(1) before dpkg-shlibdeps
    file
    # the lab's web view (quillon serve): its HTTP server library and the chart library it serves;
    # its pages tested in a headless browser
    libcpp-httplib-dev libjs-chart.js
    chromium chromium-driver python3-selenium
)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
    # A comma-decimal locale for the tests that check number formatting does not follow it.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        if [ -f /etc/locale.gen ]; then
            "${sudo[@]}" sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
            grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
            "${sudo[@]}" locale-gen >/dev/null || true
        fi
    fi
}

configure_and_build() {
    local type="$1"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DQUILLON_SANITIZE="${QUILLON_SANITIZE:-OFF}" -DQUILLON_WERROR="${QUILLON_WERROR:-OFF}" \
        -DQUILLON_BUILD_BENCH="${QUILLON_BUILD_BENCH:-ON}" -DQUILLON_BUILD_TESTS="${QUILLON_BUILD_TESTS:-ON}" \
        -DQUILLON_DEBUG_INFO="${QUILLON_DEBUG_INFO:-full}"
    cmake --build "$build" -j "$jobs"
}

case "${1:-}" in
    run)
        install_missing
        configure_and_build RelWithDebInfo
        exec "$build/quillon"
        ;;
    test)
        install_missing
        configure_and_build RelWithDebInfo
        cd "$build"
        QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600
        ;;
    bench)
        install_missing
        configure_and_build Release
        for b in "$build"/bench/bench_*; do
            [ -x "$b" ] && "$b"
        done
        ;;
    package)
        install_missing
        QUILLON_BUILD_TESTS=OFF QUILLON_BUILD_BENCH=OFF configure_and_build Release
        cd "$build"
        cpack -G DEB
        ;;
    *)
        echo "usage: tools/dev.sh run|test|bench|package" >&2
        exit 2
        ;;
esac

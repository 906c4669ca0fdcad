#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into an empty root and starts the
# program from there on the default simulated bench, as a desktop would start it.
#   deb_check.sh <cpack> <build dir> <scratch dir> <version> <application id>
# Exit 77 (skipped) names what is missing.
set -euo pipefail
cpack="$1" build="$2" work="$3" version="$4" appid="$5"

for tool in dpkg-deb desktop-file-validate appstreamcli man; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
(cd "$build" && "$cpack" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb="$work/pkg/quillon_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/pkg")"

# dpkg-shlibdeps found what the program and the simulated bench link.
depends="$(dpkg-deb -f "$deb" Depends)"
for need in libc6 libqt6widgets6 libqt6printsupport6 libyaml-cpp zlib1g; do
    [[ "$depends" == *"$need"* ]] || fail "Depends lacks $need: $depends"
done

# libcrypto, loaded when the first report digest is made, is a dependency all the same.
[[ "$depends" == *libssl3* ]] || fail "Depends lacks libssl3 (libcrypto): $depends"

# The dashboard's chart library is served from where libjs-chart.js installs it; its HTTP server
# library is linked.
[[ "$depends" == *libjs-chart.js* ]] || fail "Depends lacks libjs-chart.js: $depends"
[[ "$depends" == *libcpp-httplib* ]] || fail "Depends lacks libcpp-httplib: $depends"

# The PostgreSQL client, loaded only for a PostgreSQL store, is recommended rather than linked.
recommends="$(dpkg-deb -f "$deb" Recommends)"
[[ "$recommends" == *libpq5* ]] || fail "Recommends lacks libpq5: $recommends"
[[ "$depends" != *libpq5* ]] || fail "Depends still names libpq5: $depends"

# apt takes it as an installable package on this machine (a simulation: nothing is installed).
if command -v apt-get >/dev/null; then
    apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get refuses the package"; }
    grep -q '^Inst quillon ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get would not install quillon"; }
fi

# The simulated bench lives in the package's own library folder: no shared library among the
# system's, so no ldconfig in the maintainer scripts and no shlibs or triggers to declare.
control="$work/control"
dpkg-deb -e "$deb" "$control"
for script in preinst postinst prerm postrm triggers shlibs; do
    [ -e "$control/$script" ] || continue
    ! grep -q ldconfig "$control/$script" || fail "the package's $script calls ldconfig: $(cat "$control/$script")"
done
[ ! -e "$control/shlibs" ] || fail "the package declares shared libraries: $(cat "$control/shlibs")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
chart="$(readlink "$root/usr/share/quillon/web/chart.js" || true)"
[ "$chart" = /usr/share/javascript/chart.js/chart.min.js ] || fail "share/quillon/web/chart.js leads to \"$chart\", not libjs-chart.js's file"
for gone in usr/lib/libquillon-simvisa.so usr/lib/quillon/libquillon-simvisa.so usr/share/quillon/benches; do
    [ ! -e "$root/$gone" ] || fail "the package still installs /$gone"
done
for path in usr/bin/quillon usr/lib/quillon/sim/libquillon-simvisa.so \
    usr/lib/quillon/sim/benches/default.yaml usr/lib/quillon/sim/benches/faulted.yaml \
    usr/share/quillon/InstrInfo.txt usr/share/quillon/PlatformData.txt \
    usr/share/quillon/testfiles.cng usr/share/quillon/setupfiles.cng usr/share/quillon/scriptfiles.cng \
    usr/share/quillon/Sequences usr/share/quillon/help \
    usr/share/quillon/web/dashboard.js usr/share/quillon/web/dashboard.css usr/lib/systemd/user/quillon-serve.service \
    "usr/share/applications/$appid.desktop" "usr/share/metainfo/$appid.metainfo.xml" \
    usr/share/icons/hicolor/scalable/apps/quillon.svg usr/share/icons/hicolor/16x16/apps/quillon.png \
    usr/share/icons/hicolor/48x48/apps/quillon.png usr/share/icons/hicolor/256x256/apps/quillon.png \
    usr/share/doc/quillon/copyright usr/share/doc/quillon/README.md usr/share/doc/quillon/docs/architecture.md \
    usr/share/doc/quillon/docs/report.schema.json usr/share/doc/quillon/docs/command-line.md \
    usr/share/doc/quillon/docs/scripts.md usr/share/doc/quillon/docs/examples/Scripts/Script500.txt \
    usr/share/man/man1/quillon.1.gz; do
    [ -e "$root/$path" ] || fail "the package lacks /$path"
done
[ -x "$root/usr/bin/quillon" ] || fail "/usr/bin/quillon is not executable"

desktop="$root/usr/share/applications/$appid.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the launcher"
grep -qx 'Exec=quillon' "$desktop" || fail "the launcher does not start quillon"
grep -qx 'Icon=quillon' "$desktop" || fail "the launcher does not name the quillon icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/$appid.metainfo.xml" || fail "appstreamcli rejects the metainfo"
# Addresses are what a validation with the network fetches; the metainfo names none it cannot stand by.
! grep -Eq '<url|<screenshot|example\.(org|com)/' "$root/usr/share/metainfo/$appid.metainfo.xml" ||
    fail "the metainfo names an address: $(grep -E '<url|<image' "$root/usr/share/metainfo/$appid.metainfo.xml")"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$appid.metainfo.xml" ||
    fail "the metainfo's release is not $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"

# The installed schema is the one the records are written to (the installed README links it).
cmp -s "$root/usr/share/doc/quillon/docs/report.schema.json" "$(dirname "$0")/../../docs/report.schema.json" ||
    fail "the installed report.schema.json differs from docs/report.schema.json"

# The manual page renders, and it lists every command and the options of run as the program takes them.
manual="$(MANWIDTH=200 man -l "$root/usr/share/man/man1/quillon.1.gz" 2>"$work/man.err")" ||
    { cat "$work/man.err"; fail "man -l cannot render quillon(1)"; }
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l warns about quillon(1)"; }
for part in "quillon - verify radio Test Sets" "quillon scan" "quillon list tests" "quillon list sequences" \
    "quillon run" "quillon results import" "--no-prompt" "--stop-on-failure" "--appdir DIR" "--bench FILE" \
    "--test-set NAME" "EXIT STATUS" "QUILLON_VISA_LIBRARY" "Quillon $version"; do
    [[ "$manual" == *"$part"* ]] || fail "quillon(1) lacks '$part'"
done

# The installed program tells its version and ends, touching no AppDir.
version_out="$(env QUILLON_APPDIR="$work/version-appdir" QT_QPA_PLATFORM=offscreen timeout 30 "$root/usr/bin/quillon" --version 2>&1)" ||
    fail "quillon --version failed: $version_out"
[[ "$version_out" == "Quillon $version (revision "* ]] || fail "quillon --version printed '$version_out', not version $version"
[ ! -e "$work/version-appdir" ] || fail "quillon --version created an AppDir"

# Started from the unpacked root with nothing pointing into the build tree: the program must find
# the simulated bench library, its default bench and the factory data of the package.
appdir="$work/appdir" shown="$work/shown.txt"
env -u QUILLON_VISA_LIBRARY -u QUILLON_BENCH -u QUILLON_PRINT_TO -u LD_LIBRARY_PATH \
    QUILLON_APPDIR="$appdir" QT_QPA_PLATFORM=offscreen QUILLON_EXIT_AFTER_MS=8000 QUILLON_SHOWN_WINDOWS="$shown" \
    "$root/usr/bin/quillon" >"$work/quillon.log" 2>&1 &
pid=$!
loaded=""
for _ in $(seq 1 80); do
    if grep -q "$root/usr/lib/quillon/sim/libquillon-simvisa.so" "/proc/$pid/maps" 2>/dev/null; then
        loaded=yes
        break
    fi
    sleep 0.1
done
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || { cat "$work/quillon.log"; fail "quillon ended with $code"; }
[ -n "$loaded" ] || fail "quillon did not load the package's /usr/lib/quillon/sim/libquillon-simvisa.so"
[ -f "$shown" ] || fail "quillon wrote no list of its windows"
windows="$(cat "$shown")"
[[ "$windows" == "Task Selector for "* && "$(wc -l <"$shown")" -eq 1 ]] ||
    fail "on show at the end: '$windows' (expected only the task selector for the bench's Test Set)"
for entry in Tests Scripts Setups Sequences InstrInfo.txt PlatformData.txt; do
    [ -e "$appdir/$entry" ] || fail "the new AppDir was not seeded with $entry from the package"
done
echo "package $deb: installs, validates and starts to '$windows'"

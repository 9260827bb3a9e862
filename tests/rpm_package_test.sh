#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The RPM, made with CPack from the build tree.
#   package: its fields, requirements, changelog and files as rpm shows them,
#            and rpmlint's verdict with the project's rpmlintrc
#   install: as root, installed into an empty root with a database of its own;
#            the installed program runs there end to end as nobody, and
#            erasing the package leaves none of its files
# With an EMULATOR (a package for another architecture), rpm installs it
# despite this host's architecture, and the installed program and the status
# tool it starts run under the emulator, from the host: the empty root has no
# emulator and no shell to start one.
#   rpm_package_test.sh package|install BUILD_DIR SOURCE_DIR VERSION ARCH GOLDEN MARKER_TOOL EXECUTE_MACHINE [EMULATOR]
set -euo pipefail
mode=$1 build=$2 source_dir=$3 version=$4 arch=$5 golden=$6 marker=$7 machine=$8 emulator=${9:-}
. "$(dirname "$0")/scratch.sh"
scratch_work
# rpm keeps its database under the home folder, and rpmlint its spelling
# lists: both stay in this test's folder.
export HOME=$work
fail() { echo "FAIL: $*"; exit 1; }
if [[ $mode == install && $(id -u) != 0 ]]; then
  echo "skipped: not root: installing into an empty root with rpm --root needs root"
  exit 77
fi

cpack -G RPM --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" ||
  { cat "$work/cpack.log"; fail "cpack"; }
rpm_file=$work/packages/jobrunner-$version-1.$arch.rpm
[[ -f $rpm_file ]] || fail "no $(basename "$rpm_file"): $(ls "$work/packages")"

if [[ $mode == package ]]; then
  query() { rpm -qp --qf "$1" "$rpm_file"; }
  [[ $(query '%{NAME} %{VERSION} %{RELEASE} %{ARCH}') == "jobrunner $version 1 $arch" ]] ||
    fail "name, version, release, arch: $(query '%{NAME} %{VERSION} %{RELEASE} %{ARCH}')"
  [[ $(query '%{LICENSE}') == Apache-2.0 ]] || fail "License: $(query '%{LICENSE}')"
  [[ $(query '%{SUMMARY}') == [A-Z]* ]] || fail "Summary: $(query '%{SUMMARY}')"
  [[ $(query '%{PACKAGER}') =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "Packager: $(query '%{PACKAGER}')"
  [[ $(query '%{PREFIXES}') == "(none)" ]] || fail "relocatable to $(query '%{PREFIXES}')"
  # Linked statically: nothing is required but rpm's own features.
  requires=$(rpm -qpR "$rpm_file" | grep -v '^rpmlib(' || true)
  [[ -z $requires ]] || fail "it requires $requires"
  changelog=$(rpm -qp --changelog "$rpm_file")
  [[ $changelog == "* "*" - $version-1"$'\n'"- "* ]] || fail "changelog: $changelog"

  # Every file and folder it owns, with the marks that tell rpm what the license
  # and the documentation are.
  files=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm_file")
  expected="-rwxr-xr-x root:root  /usr/bin/jobrunner
drwxr-xr-x root:root  /usr/share/doc/jobrunner
-rw-r--r-- root:root d /usr/share/doc/jobrunner/README.md
drwxr-xr-x root:root  /usr/share/licenses/jobrunner
-rw-r--r-- root:root l /usr/share/licenses/jobrunner/LICENSE
-rw-r--r-- root:root d /usr/share/man/man1/jobrunner.1.gz"
  [[ $files == "$expected" ]] || fail "files:
$files"
  [[ $(rpm -qpl "$rpm_file") == "$(cut -d' ' -f4 <<< "$expected")" ]] || fail "rpm -qpl: $(rpm -qpl "$rpm_file")"

  # No error: the two that every static, unsigned package gets are filtered by
  # the rpmlintrc, which says why. No warning but these, each of which some
  # rpmlint gives, and why it stands (which of them a version gives differs:
  # Debian 12's rpmlint 2.4 gives all four, Debian 13's 2.7 no
  # no-manual-page-for-binary):
  declare -A known=(
    [position-independent-executable-suggested]="linked statically, not as PIE"
    [no-url-tag]="the project has no home page of its own"
    [no-manual-page-for-binary]="rpmlint 2.4 notes man page sections, not names, so it finds no page for any program"
    [invalid-license]="Debian's rpmlint 2.4 knows Fedora's names before SPDX; Apache-2.0 is today's"
  )
  rpmlint -c "$source_dir/packaging/rpmlint.toml" -r "$source_dir/packaging/jobrunner.rpmlintrc" \
    "$rpm_file" > "$work/rpmlint" 2>&1 || true
  summary=$(grep -E '[0-9]+ packages and [0-9]+ specfiles checked' "$work/rpmlint") ||
    { cat "$work/rpmlint"; fail "rpmlint gave no verdict"; }
  [[ $summary == *" 0 errors, "* ]] || { cat "$work/rpmlint"; fail "rpmlint's errors: $summary"; }
  ! grep -q ': E: ' "$work/rpmlint" || { cat "$work/rpmlint"; fail "rpmlint's errors"; }
  warnings=$(sed -n 's/^jobrunner\.[^:]*: W: \([^ ]*\).*/\1/p' "$work/rpmlint" | sort -u)
  unknown=()
  for warning in $warnings; do
    [[ -n ${known[$warning]+set} ]] || unknown+=("$warning")
  done
  ((${#unknown[@]} == 0)) || { cat "$work/rpmlint"; fail "rpmlint's warnings outside the known set: ${unknown[*]}"; }
  # Every warning line was read: none has another form.
  [[ $(grep -c ': W: ' "$work/rpmlint") == $(grep -c '^jobrunner\.[^:]*: W: ' "$work/rpmlint") ]] ||
    { cat "$work/rpmlint"; fail "a warning of another form"; }
  for warning in $warnings; do
    echo "rpmlint: $warning stands: ${known[$warning]}"
  done
  echo "ok: $(basename "$rpm_file"): fields, files, rpmlint"
  exit 0
fi

root=$work/root
database=(--root "$root" --dbpath /var/lib/rpm)
mkdir "$root"
rpm "${database[@]}" --initdb
foreign=()
[[ -z $emulator ]] || foreign=(--ignorearch)
rpm "${database[@]}" -i "${foreign[@]}" "$rpm_file" > "$work/rpm.log" 2>&1 || { cat "$work/rpm.log"; fail "rpm -i"; }
[[ $(rpm "${database[@]}" -q jobrunner) == "jobrunner-$version-1.$arch" ]] || fail "rpm -q after -i"

# The root holds nothing but the package: a static program runs there alone.
mkdir -p "$root/tmp/c/condor/bin"
status=0
if [[ -n $emulator ]]; then
  # qemu-user runs what its guest starts as a host program.
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$emulator" "$marker" > "$root/tmp/c/condor/bin/condor_status"
  chmod +x "$root/tmp/c/condor/bin/condor_status"
  out=$(env -i JOBRUNNER_DRIVE_C="$root/tmp/c" "$emulator" "$root/usr/bin/jobrunner" 0 in1 in2 \
          2> "$work/err") || status=$?
else
  cp "$marker" "$root/tmp/c/condor/bin/condor_status"
  chown -R 65534:65534 "$root/tmp/c"
  out=$(env -i JOBRUNNER_DRIVE_C=/tmp/c "$(command -v chroot)" --userspec=65534:65534 "$root" /usr/bin/jobrunner 0 in1 in2 \
          2> "$work/err") || status=$?
fi
[[ $status == 0 ]] || fail "exit status $status: $(cat "$work/err")"
[[ ! -s $work/err ]] || fail "stderr: $(cat "$work/err")"
[[ $out == "Job Time: 0[status tool ran with 0 arguments]" ]] || fail "stdout: $out"
sed "s/slot1@localhost/slot1@$machine/" "$golden" | cmp - "$root/tmp/c/jorvu/test23/B_RIWA/D_KLA1.submit" ||
  fail "the submit file is not the golden one"
zcat "$root/usr/share/man/man1/jobrunner.1.gz" | grep -q "jobrunner $version" || fail "the man page"

rpm "${database[@]}" -e jobrunner > "$work/rpm.log" 2>&1 || { cat "$work/rpm.log"; fail "rpm -e"; }
left=$(cd "$root" && find . ! -type d ! -path './var/lib/rpm/*' ! -path './tmp/*' | sort)
[[ -z $left ]] || fail "left after rpm -e: $left"
for folder in usr/share/doc/jobrunner usr/share/licenses/jobrunner; do
  [[ ! -e $root/$folder ]] || fail "left after rpm -e: /$folder"
done
if [[ -n $emulator ]]; then
  echo "ok: installed into an empty root, ran under $(basename "$emulator") against the golden file, erased leaving nothing"
else
  echo "ok: installed into an empty root, ran as nobody against the golden file, erased leaving nothing"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The packages target rebuilds the same bytes: built twice from this source,
# in two folders of different names and at different times, every package
# and program it makes is identical to the byte (diffoscope shows what
# differs where one is not). The time they carry is SOURCE_DATE_EPOCH where
# it is set, else the last commit's, else the release date where there is no
# git: the archives' members, the RPM's build time and the man page's date
# show it; the Windows program's PE header has no link time at all.
#   reproducible_test.sh SOURCE_DIR VERSION DEB_ARCH RPM_ARCH
set -euo pipefail
source_dir=$1 version=$2 deb_arch=$3 rpm_arch=$4
. "$(dirname "$0")/scratch.sh"
. "$(dirname "$0")/progress.sh"
scratch_work
export HOME=$work TZ=UTC
unset SOURCE_DATE_EPOCH
fail() { echo "FAIL: $*"; exit 1; }

# What the packages target makes, relative to its build folder: from this
# tree, the arm64 tree and the Windows tree.
debs=(packages/jobrunner_${version}_$deb_arch.deb packages/jobrunner_${version}_arm64.deb)
rpms=(packages/jobrunner-$version-1.$rpm_arch.rpm packages/jobrunner-$version-1.aarch64.rpm)
exe=windows-package/jobrunner.exe
made=("${debs[@]}" "${rpms[@]}" packages/jobrunner-$version-win64.zip jobrunner arm64-package/jobrunner
      "$exe")

# build SOURCE FOLDER [VARIABLE=VALUE...]: configures and builds the target.
build() {
  local source=$1 folder=$2
  shift 2
  env "$@" cmake -S "$source" -B "$folder" -G Ninja -DBUILD_TESTING=OFF > "$folder.log" 2>&1 &&
    env "$@" cmake --build "$folder" --target packages >> "$folder.log" 2>&1 ||
    { tail -20 "$folder.log"; fail "building the packages in $folder"; }
}

# times FOLDER EPOCH: the packages carry that time and no other.
times() {
  local folder=$1 epoch=$2 stamp day
  stamp=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
  day=$(date -u -d "@$epoch" '+%Y-%m-%d')
  local deb rpm deb_times later page link_time
  for deb in "${debs[@]/#/$folder/}"; do
    deb_times=$(dpkg-deb --fsys-tarfile "$deb" | tar -t -v --full-time | awk '{ print $4, $5 }' | sort -u)
    [[ $deb_times == "$stamp" ]] || fail "$(basename "$deb")'s files are dated $deb_times, not $stamp"
    page=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/man/man1/jobrunner.1.gz | zcat)
    grep -q "^\.TH JOBRUNNER 1 $day " <<< "$page" ||
      fail "$(basename "$deb")'s man page is not dated $day: $(grep '^\.TH' <<< "$page")"
  done
  for rpm in "${rpms[@]/#/$folder/}"; do
    [[ $(rpm -qp --qf '%{BUILDTIME}' "$rpm") == "$epoch" ]] ||
      fail "$(basename "$rpm")'s build time is $(rpm -qp --qf '%{BUILDTIME}' "$rpm"), not $epoch"
    [[ $(rpm -qp --qf '%{BUILDHOST}' "$rpm") != "$(hostname)" ]] || fail "$(basename "$rpm") names this host"
    later=$(rpm -qp --qf '[%{FILEMTIMES}\n]' "$rpm" | awk -v e="$epoch" '$1 > e')
    [[ -z $later ]] || fail "$(basename "$rpm")'s files are dated after $epoch: $later"
  done
  link_time=$(x86_64-w64-mingw32-objdump -p "$folder/$exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
  [[ $link_time == "Thu Jan  1 00:00:00 1970" ]] || fail "jobrunner.exe has a link time: $link_time"
}

# Twice from the same source, a moment apart, in two folders; unset
# SOURCE_DATE_EPOCH, so the last commit's time is taken.
progress "reproducible_packages: building the packages target four times, each with its arm64 and Windows trees"
build "$source_dir" "$work/one"
sleep 2
build "$source_dir" "$work/second-build"
differ=()
for file in "${made[@]}"; do
  [[ -f $work/one/$file ]] || fail "the packages target made no $file"
  cmp -s "$work/one/$file" "$work/second-build/$file" || differ+=("$file")
done
if ((${#differ[@]} > 0)); then
  for file in "${differ[@]}"; do
    echo "== $file differs:"
    if command -v diffoscope > /dev/null; then
      diffoscope --text - "$work/one/$file" "$work/second-build/$file" 2>&1 | head -60 || true
    else
      cmp "$work/one/$file" "$work/second-build/$file" || true
    fi
  done
  fail "not the same bytes: ${differ[*]}"
fi
echo "ok: built twice in two folders, the same bytes: ${made[*]}"
if git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
  times "$work/one" "$(git -C "$source_dir" log -1 --format=%ct)"
  echo "ok: they carry the last commit's time"
fi

# SOURCE_DATE_EPOCH, where set, is the time.
build "$source_dir" "$work/epoch" SOURCE_DATE_EPOCH=1700000000
times "$work/epoch" 1700000000
echo "ok: with SOURCE_DATE_EPOCH set, they carry its time"

# A copy of the source with no git: the release date.
mkdir "$work/source"
(cd "$source_dir" && tar -c --exclude=./.git --exclude='./build*' --exclude=./test-results .) |
  tar -x -C "$work/source"
build "$work/source" "$work/no-git" GIT_CEILING_DIRECTORIES="$work"
times "$work/no-git" "$(date -u -d 2026-12-24 +%s)"
echo "ok: from a source with no git, they carry the release date"

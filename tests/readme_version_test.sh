#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The README names the version the build was configured with, wherever it
# names one: the version line, what --version prints and the packages' file
# names.
#   readme_version_test.sh README VERSION
set -eu
readme=$1 version=$2
named=$(grep -oE 'Version [0-9]+\.[0-9]+\.[0-9]+|`jobrunner [0-9]+\.[0-9]+\.[0-9]+`|jobrunner_[0-9.]+_amd64\.deb|jobrunner-[0-9.]+-win64\.zip|jobrunner-[0-9.]+-[0-9]+\.x86_64\.rpm' "$readme")
[ -n "$named" ] || { echo "the README names no version"; exit 1; }
for name in Version\ "$version" "\`jobrunner $version\`" "jobrunner_${version}_amd64.deb" "jobrunner-$version-win64.zip" \
            "jobrunner-$version-1.x86_64.rpm"; do
  printf '%s\n' "$named" | grep -qxF "$name" || { echo "the README does not name $name"; exit 1; }
done
other=$(printf '%s\n' "$named" | grep -vxF -e "Version $version" -e "\`jobrunner $version\`" -e "jobrunner_${version}_amd64.deb" \
          -e "jobrunner-$version-win64.zip" -e "jobrunner-$version-1.x86_64.rpm" || true)
[ -z "$other" ] || { echo "the README names another version: $other"; exit 1; }
echo "the README names $version throughout"

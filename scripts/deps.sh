# Installs what building and testing confmerge needs, from Debian's packages.
# Sourced by run.sh and test.sh. As root it installs what is missing with
# apt-get; otherwise it prints the exact command to run and stops.
#
#   confmerge_install_deps          everything: building and testing
#   confmerge_install_deps build    building the program alone
#
# The build packages are all that building the program (with the tests and
# benchmarks off) needs; the test packages add the test frameworks, the
# fuzzing compiler, tmux for the dialog's end-to-end tests, groff to check
# the manual, dpkg-dev and file to make the Debian package, and GNU patch
# to apply the preview's diffs.
confmerge_build_packages="cmake ninja-build g++ libncurses-dev libxxhash-dev"
confmerge_test_packages="libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-14-dev groff-base dpkg-dev file patch"
confmerge_packages="$confmerge_build_packages $confmerge_test_packages"

# Prints the packages of the list $1 that are not installed.
confmerge_missing() {
  local missing="" p
  for p in $1; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "${missing# }"
}

confmerge_install_deps() {
  local wanted=$confmerge_packages missing
  [ "${1:-}" = build ] && wanted=$confmerge_build_packages
  missing=$(confmerge_missing "$wanted")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null >/dev/null || apt-get update </dev/null
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing </dev/null
  else
    echo "confmerge needs these packages. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
}

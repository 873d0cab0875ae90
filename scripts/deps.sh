# Installs what building and testing confmerge needs, from Debian's packages.
# Sourced by run.sh and test.sh. As root it installs what is missing with
# apt-get, in one line of its own; otherwise it prints the exact command to
# run and stops.
#
#   confmerge_install_deps          everything: building and testing
#   confmerge_install_deps build    building the program alone
#
# The build packages are all that building the program (with the tests and
# benchmarks off) needs; the test packages add the test frameworks, the
# fuzzing compiler, tmux for the dialog's end-to-end tests, groff and
# mandoc to check the manual, dpkg-dev and file to make the Debian package
# and lintian to check it, and GNU patch to apply the preview's diffs.
confmerge_build_packages="cmake ninja-build g++ libncurses-dev libxxhash-dev"
confmerge_test_packages="libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-14-dev groff-base mandoc dpkg-dev file lintian patch"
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
  local wanted=$confmerge_packages missing log
  [ "${1:-}" = build ] && wanted=$confmerge_build_packages
  missing=$(confmerge_missing "$wanted")
  if [ -z "$missing" ]; then
    echo "== packages: all installed" >&2
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "confmerge needs these packages. Install them with:" >&2
    echo "  sudo apt-get install -y $missing" >&2
    return 1
  fi
  # apt-get's output, and dpkg's (a screenful for each package, whatever
  # -qq says), goes to a log that is kept, and named, when they fail. A
  # source that cannot be updated fails the install only if a package is
  # then missing.
  log=$(mktemp "${TMPDIR:-/tmp}/confmerge-packages.XXXXXX")
  echo "== packages: installing $missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086
  if ! { apt-get update; apt-get install -y --no-install-recommends $missing; } \
      </dev/null >"$log" 2>&1; then
    echo "installing the packages failed; apt-get's output is in $log" >&2
    return 1
  fi
  rm -f "$log"
}

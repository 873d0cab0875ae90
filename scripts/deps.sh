# Installs what building and testing confmerge needs, from Debian's packages.
# Sourced by run.sh and test.sh. As root it installs what is missing with
# apt-get; otherwise it prints the exact command to run and stops.
confmerge_packages="cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libdtl-dev tmux clang libclang-rt-14-dev"

confmerge_missing() {
  local missing="" p
  for p in $confmerge_packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  echo "${missing# }"
}

confmerge_install_deps() {
  local missing
  missing=$(confmerge_missing)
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

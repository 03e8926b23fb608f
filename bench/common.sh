# The start every whole-program benchmark shares; sourced after `set -euo pipefail`.
#   bench_help "$@"           -h or --help: print the script's opening comment and exit
#   bench_program BUILD PATH  the absolute path of BUILD/PATH, or stop naming the target to build
#   bench_tools TOOL...       stop naming the first tool that is missing
#   bench_workdir NAME        WORK, a private folder removed at exit, with HOME and TMPDIR inside it
#                             (nothing of the user's is read or left behind) and JOBDIR, the
#                             engine's job folder under TMPDIR, private as the engine wants it

bench_help() {
  case "${1:-}" in
    -h | --help)
      sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
      exit 0
      ;;
  esac
}

bench_program() {
  local path
  path="$(cd "$1" 2>/dev/null && pwd)/$2"
  [ -x "$path" ] || { echo "no $1/$2: build the ${2##*/} target first" >&2; exit 1; }
  echo "$path"
}

bench_tools() {
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "missing $t (scripts/deps.sh)" >&2; exit 1; }
  done
}

bench_workdir() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/pav_$1.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  export HOME="$WORK/home" TMPDIR="$WORK/tmp"
  JOBDIR="$TMPDIR/Pictavo8-$(id -u)"
  mkdir -p "$HOME" "$JOBDIR" "$WORK/in"
  chmod 700 "$JOBDIR"
}

# What the scripts share; each sources it first:
#   . "$(dirname "$0")/lib.sh"
# A script's usage is its own header: the comment lines after the first
# line, up to the first line that is not a comment.

# orv_usage: prints the calling script's header without the "# ".
orv_usage() {
  sed -n '2,${/^#/!q;s/^# \{0,1\}//p}' "$0"
}

# orv_help "$@": -h or --help as the first argument prints the usage and
# ends the script with status 0, before it does anything else.
orv_help() {
  case "${1:-}" in
    -h | --help)
      orv_usage
      exit 0
      ;;
  esac
}

# orv_refuse_options ARG...: an argument that starts with "-" is not one the
# script knows: it says so with the usage and ends with status 2 (a script
# must never take "--help" or a typo as a folder or a device).
orv_refuse_options() {
  local a
  for a in "$@"; do
    case "$a" in
      -*)
        echo "$(basename "$0"): unknown option $a" >&2
        orv_usage >&2
        exit 2
        ;;
    esac
  done
}

# orv_install PACKAGE...: installs the Debian packages of the list that are
# missing (with sudo when not run as root); quiet when all are there.
# ORV_INSTALLED is set to 1 when it installed any.
orv_install() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "$(basename "$0"): installing ${missing[*]}"
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  ORV_INSTALLED=1
}

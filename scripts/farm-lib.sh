# The library of the farm scripts (farm-parallel and slurm-capture): their
# common arguments and the checks of them, where the programs come from,
# one farm per folder, and mirasynth-farm run with the run's settings, which
# decides the rest (the plan, the hosts, the ranges left to render, the
# end). Sourced only, never run. Installed, it lives in libexec/mirasynth/
# beside Slurm's batch script slurm-task, and the scripts in bin/ as
# mirasynth-farm-parallel and mirasynth-slurm-capture.
#
# Its functions read one record, the associative array `farm`, which the
# script fills (farm_locate, farm_parse) and the functions below keep:
#   farm[name]       the script's name as run, which begins its messages
#   farm[self]       the script's own path, run again under the folder's lock
#   farm[usage]      the script's --help text
#   farm[bin]        the folder of the programs here ("": PATH)
#   farm[remoteBin]  the folder of the programs on the hosts or nodes ("": PATH)
#   farm[checkout]   the checkout the scripts are in ("": installed)
#   farm[size] farm[segments] farm[frames] farm[web] farm[videoOnly] farm[dir]
#                    the common arguments (frames "" for all; web and
#                    videoOnly 0 or 1; dir absolute once held)
#   farm[--OPTION]   a script's own option: its value, or 1 for a flag
#   farm[held]       1 when the script runs again under the folder's lock
# and the array farm_args, the script's arguments.
[ "${BASH_SOURCE[0]}" != "$0" ] || { echo "farm-lib.sh is a library: source it" >&2; exit 2; }

declare -A farm=([size]=1920x1080 [segments]=24 [frames]="" [web]=0 [videoOnly]=0 [dir]="" [held]=0)
farm_args=()

farm_say() { printf '%s: %s\n' "${farm[name]}" "$*" >&2; }
farm_fail() { farm_say "$*"; exit 1; }
farm_refuse() { farm_say "$*"; exit 2; }   # wrong arguments: one line, status 2

# Runs one of the project's programs: from farm[bin], else from PATH.
farm_program() {
  local program="$1"; shift
  "${farm[bin]:+${farm[bin]}/}$program" "$@"
}

# farm_run COMMAND [ARG...]: mirasynth-farm COMMAND with the run's settings
# and ARGS, for the folder.
farm_run() {
  local settings=(--as "${farm[name]}" --size "${farm[size]}" --segments "${farm[segments]}"
                  --hosts-bin "${farm[remoteBin]}")
  [ -z "${farm[frames]}" ] || settings+=(--frames "${farm[frames]}")
  [ "${farm[web]}" = 0 ] || settings+=(--web)
  [ "${farm[videoOnly]}" = 0 ] || settings+=(--video-only)
  farm_program mirasynth-farm "$1" "${settings[@]}" "${@:2}" "${farm[dir]}"
}

# farm_locate SCRIPT: where the script and the programs are. In a checkout
# (this file in its scripts/), those built into its build/bin, named by
# that absolute path on the hosts too, so every host needs the build at the
# same path. Installed, those beside the script in bin/, else on PATH, and
# on the hosts their plain names on PATH: a host needs the package, at
# whatever prefix its PATH holds.
farm_locate() {
  farm[name]="$(basename -- "$1")"
  farm[self]="$(readlink -f -- "$1")"
  local lib here
  lib="$(readlink -f -- "${BASH_SOURCE[0]}")"
  if [ -x "$(dirname -- "$lib")/install-deps" ]; then
    farm[checkout]="$(dirname -- "$(dirname -- "$lib")")"
    farm[bin]="${farm[checkout]}/build/bin" farm[remoteBin]="${farm[checkout]}/build/bin"
  else
    here="$(dirname -- "${farm[self]}")"
    farm[checkout]="" farm[bin]="" farm[remoteBin]=""
    if [ -x "$here/mirasynth-farm" ]; then farm[bin]="$here"; fi
  fi
}

# "NAME 1.0.0 (commit C)": the version of the programs it runs.
farm_version() {
  local line
  line="$(farm_program mirasynth-farm --version)" || exit 1
  printf '%s %s\n' "${farm[name]}" "${line#* }"
}

# The lines of --help for the common options.
farm_common_options() {
  cat <<'TEXT'
  --size WxH        the picture's size (default 1920x1080)
  --segments N      how many segments (default: 24)
  --frames F-L      only these frames (default: 0-7292)
  --video-only      stop after the join: no sound files, no movie
  --web             also the web segments (mirasynth-segment --web), joined
                    into DIR/capture_WxH_web.mp4, and the web movie
                    DIR/mirasynth_WxH_web.mp4 made from that by stream copy
  -h, --help        show this and exit
  --version         show the version and the commit built from, and exit
TEXT
}

# farm_host_needs WHAT: what every host (or node) needs, for --help.
farm_host_needs() {
  cat <<TEXT
What every $1 needs: the same programs at the same place (installed, the
mirasynth package, its programs on PATH; from a checkout, the project built
at the same path), and DIR at the same path, shared, on a file system where
record locks (fcntl) work, as NFS with its lock service.

One renderer per capture: llvmpipe compiles the shader for the CPU it runs
on, and processors of other generations or vendors, or another Mesa or
LLVM, may draw the scene otherwise (measured here: an AVX2 machine drawing
as one without AVX gives stills 30 dB apart, light points that appear and
vanish). The first segment made in DIR fixes its renderer as the folder's,
DIR/renderer_WxH.txt (the renderer's fingerprint, the shader, the encoder
and its arguments), and every segment is judged against it. A $1 that makes
otherwise refuses before it renders (mirasynth-segment's exit status 3) and
notes itself in DIR/left_out_WxH/. To fix the renderer again, remove
DIR/renderer_WxH.txt: the segments of the old one are then rendered again
where the new one draws otherwise.
TEXT
}

# The common files, for --help.
farm_common_files() {
  cat <<'TEXT'
  DIR/plan_WxH.txt  the ranges of the segments, "FIRST LAST" a line, written
                    by the first run (mirasynth-farm plan)
  DIR/renderer_WxH.txt  the folder's renderer, fixed once
  DIR/left_out_WxH/HOST  a note of each host that makes otherwise
  DIR/segment_WxH_FIRST_LAST.mp4 and .mp4.record
                    the segments and their records (mirasynth-segment)
  DIR/segment_WxH_FIRST_LAST_web.mp4 and _web.mp4.record
                    with --web, the web segments and their records
  DIR/.farm.lock    held by the run that uses DIR (mirasynth-lock)
  DIR/slurm_jobs.txt  the ids of the Slurm jobs last submitted for DIR
TEXT
}

# farm_parse OWN ARGS...: reads the arguments into the record: the common
# ones, and the script's own options OWN (words such as "--hosts=", which
# takes a value, or "--check-hosts", a flag) into farm[--OPTION]; a first
# argument --under-lock says that the script runs again under the folder's
# lock (farm_hold_folder). --help prints farm[usage].
farm_parse() {
  local own=" $1 " dirGiven=0
  shift
  if [ "${1:-}" = --under-lock ]; then farm[held]=1; shift; fi
  farm_args=("$@")
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help) printf '%s\n' "${farm[usage]}"; exit 0 ;;
      --version) farm_version; exit 0 ;;
      --size|--segments|--frames)
        [ $# -ge 2 ] || farm_refuse "$1 needs a value"
        farm[${1#--}]="$2"
        shift 2 ;;
      --video-only) farm[videoOnly]=1; shift ;;
      --web) farm[web]=1; shift ;;
      --) shift
          [ $# -le 1 ] || farm_refuse "unexpected argument $2"
          [ $# -eq 0 ] || { farm[dir]="$1"; dirGiven=1; }
          break ;;
      -?*)
        if [[ "$own" == *" $1= "* ]]; then
          [ $# -ge 2 ] || farm_refuse "$1 needs a value"
          farm[$1]="$2"; shift 2
        elif [[ "$own" == *" $1 "* ]]; then
          farm[$1]=1; shift
        else
          farm_refuse "unknown option $1"
        fi ;;
      *) [ "$dirGiven" = 0 ] || farm_refuse "unexpected argument $1"
         farm[dir]="$1"; dirGiven=1; shift ;;
    esac
  done
  [ "$dirGiven" = 1 ] || farm_refuse "give the folder DIR"
  [ -n "${farm[dir]}" ] || farm_refuse "the folder's name is empty"
  # A name with a line end could not stand on a line of a plan, a job log
  # or a message.
  case "${farm[dir]}" in *$'\n'*) farm_refuse "the folder's name holds a line end: give another" ;; esac
  [[ "${farm[size]}" =~ ^[0-9]+x[0-9]+$ ]] || farm_refuse "--size takes WxH, such as 1920x1080, not ${farm[size]}"
  [[ "${farm[segments]}" =~ ^[0-9]+$ ]] && [ "${farm[segments]}" -ge 1 ] ||
    farm_refuse "--segments takes a number from 1 up, not ${farm[segments]}"
  [ -z "${farm[frames]}" ] || [[ "${farm[frames]}" =~ ^[0-9]+-[0-9]+$ ]] ||
    farm_refuse "--frames takes FIRST-LAST, such as 3720-3779, not ${farm[frames]}"
}

# farm_needs COMMAND:PACKAGE...: makes sure the commands named are there.
# In a checkout, installs the farm's Debian packages when one is missing,
# and says in one line when the programs are not built; installed, says in
# one line what is missing.
farm_needs() {
  local need missing=() program programs=(mirasynth-farm mirasynth-segment mirasynth-join mirasynth-lock)
  if [ -n "${farm[checkout]}" ]; then
    for need in "$@"; do
      command -v "${need%%:*}" >/dev/null || { "${farm[checkout]}/scripts/install-deps" farm; break; }
    done
    for program in "${programs[@]}"; do
      [ -x "${farm[bin]}/$program" ] || farm_fail "${farm[bin]}/$program is not built: run scripts/build"
    done
    return
  fi
  for program in "${programs[@]}"; do
    command -v "${farm[bin]:+${farm[bin]}/}$program" >/dev/null || missing+=("$program (the mirasynth package)")
  done
  for need in "$@"; do
    command -v "${need%%:*}" >/dev/null || missing+=("${need%%:*} (Debian package ${need#*:})")
  done
  [ ${#missing[@]} -eq 0 ] && return
  printf -v program '%s, ' "${missing[@]}"
  farm_fail "missing here: ${program%, }"
}

# farm_hold_folder: makes the folder and takes its absolute path (so it
# never reads as an option), then holds its lock for the rest of the run:
# the script runs itself again, its arguments after --under-lock, under
# mirasynth-lock DIR/.farm.lock, which refuses in one line naming the
# process and host that hold it. Run so, it goes on once the lock's holder
# is its parent (mirasynth-lock --holder).
farm_hold_folder() {
  mkdir -p -- "${farm[dir]}" || exit 1
  farm[dir]="$(cd -- "${farm[dir]}" && pwd)" || exit 1
  local lock="${farm[dir]}/.farm.lock"
  [ "${farm[held]}" = 0 ] || [ "$(farm_program mirasynth-lock --holder "$lock")" != "$PPID" ] || return 0
  exec "${farm[bin]:+${farm[bin]}/}mirasynth-lock" "$lock" "${farm[self]}" --under-lock "${farm_args[@]}"
}

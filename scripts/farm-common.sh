#!/usr/bin/env bash
# What the two farm scripts, farm-parallel and slurm-capture, share, so that
# they cannot drift apart: their common arguments and the checks of them,
# where the programs come from, one farm per folder, the plan, the ranges
# left to render, and the end (join, sound files, movie).
#
# The scripts source it. Slurm runs it as the batch script of a segment task
# and of the join job: "sbatch ... farm-common.sh segment|finish ARGS", see
# farm_job. Installed, it lives in libexec/mirasynth/ and the scripts in bin/
# as mirasynth-farm-parallel and mirasynth-slurm-capture.

# The words a user gave, the script's name as run, and its own path.
farm_args=() name="" farm_self=""
# The common arguments.
size="1920x1080" segments=24 frames="" videoOnly=0 web=0 dir=""
# The folder of the programs here ("" for PATH), and on the hosts or nodes.
bin="" remoteBin="" checkout=""

farm_say() { printf '%s: %s\n' "$name" "$*" >&2; }
farm_fail() { farm_say "$*"; exit 1; }
farm_refuse() { farm_say "$*"; exit 2; }   # wrong arguments: one line, status 2

# Runs one of the project's programs: from the folder found by farm_locate,
# else from PATH.
farm_program() {
  local program="$1"; shift
  "${bin:+$bin/}$program" "$@"
}

# Where the programs are. In a checkout (this file in its scripts/), those
# built into its build/bin, named by that absolute path on the hosts too, so
# every host needs the build at the same path. Installed, those beside the
# script in bin/, else on PATH, and on the hosts their plain names on PATH:
# a host needs the package, at whatever prefix its PATH holds.
farm_locate() {
  farm_args=("$@")
  name="$(basename -- "$0")"
  farm_self="$(readlink -f -- "$0")"
  local lib here
  lib="$(readlink -f -- "${BASH_SOURCE[0]}")"
  if [ -x "$(dirname -- "$lib")/install-deps" ]; then
    checkout="$(dirname -- "$(dirname -- "$lib")")"
    bin="$checkout/build/bin" remoteBin="$checkout/build/bin"
  else
    here="$(dirname -- "$farm_self")"
    if [ -x "$here/mirasynth-segment" ]; then bin="$here"; fi
    remoteBin=""
  fi
}

# "NAME 1.0.0 (commit C)": the version of the programs it runs.
farm_version() {
  local line
  line="$(farm_program mirasynth-segment --version)" || exit 1
  printf '%s %s\n' "$name" "${line#* }"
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

# What every host (or node) needs, for --help.
farm_host_needs() {
  local host="$1"
  cat <<TEXT
What every $host needs: the same programs at the same place (installed, the
mirasynth package, its programs on PATH; from a checkout, the project built
at the same path); the same Mesa and LLVM versions (llvmpipe compiles the
shader for the CPU it runs on; measured on an AVX2 machine with Mesa 22.3.6:
frames rendered with 128-bit vectors or SSE2 only, as on older x86-64 CPUs,
are byte for byte those of 256-bit AVX2, while with SSE turned off
altogether they are 22 to 27 dB apart, so another version or another kind
of CPU may well give other bytes at the seams); and DIR at the same path,
shared, on a file system where record locks (fcntl) work, as NFS with its
lock service.
TEXT
}

# The common files, for --help.
farm_common_files() {
  cat <<'TEXT'
  DIR/plan_WxH.txt  the ranges of the segments, "FIRST LAST" a line, written
                    by the first run (mirasynth-plan)
  DIR/segment_WxH_FIRST_LAST.mp4 and .mp4.record
                    the segments and their records (mirasynth-segment)
  DIR/segment_WxH_FIRST_LAST_web.mp4 and _web.mp4.record
                    with --web, the web segments and their records
  DIR/.farm.lock    held by the run that uses DIR (mirasynth-lock)
  DIR/slurm_jobs.txt  the ids of the Slurm jobs last submitted for DIR
TEXT
}

# Reads the arguments: the common ones here, the script's own through its
# function farm_option, which is given the words left and sets farm_taken
# to how many it took, or returns 1 for an option it does not know.
farm_taken=0
farm_parse() {
  local dirGiven=0
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help) usage; exit 0 ;;
      --version) farm_version; exit 0 ;;
      --size|--segments|--frames)
        [ $# -ge 2 ] || farm_refuse "$1 needs a value"
        case "$1" in
          --size) size="$2" ;;
          --segments) segments="$2" ;;
          --frames) frames="$2" ;;
        esac
        shift 2 ;;
      --video-only) videoOnly=1; shift ;;
      --web) web=1; shift ;;
      --) shift
          [ $# -le 1 ] || farm_refuse "unexpected argument $2"
          [ $# -eq 0 ] || { dir="$1"; dirGiven=1; }
          break ;;
      -?*) farm_taken=0
           farm_option "$@" || farm_refuse "unknown option $1"
           shift "$farm_taken" ;;
      *) [ "$dirGiven" = 0 ] || farm_refuse "unexpected argument $1"
         dir="$1"; dirGiven=1; shift ;;
    esac
  done
  [ "$dirGiven" = 1 ] || farm_refuse "give the folder DIR"
  [ -n "$dir" ] || farm_refuse "the folder's name is empty"
  # A name with a line end could not stand on a line of a plan, a job log
  # or a message.
  case "$dir" in *$'\n'*) farm_refuse "the folder's name holds a line end: give another" ;; esac
  [[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || farm_refuse "--size takes WxH, such as 1920x1080, not $size"
  [[ "$segments" =~ ^[0-9]+$ ]] && [ "$segments" -ge 1 ] ||
    farm_refuse "--segments takes a number from 1 up, not $segments"
  [ -z "$frames" ] || [[ "$frames" =~ ^[0-9]+-[0-9]+$ ]] ||
    farm_refuse "--frames takes FIRST-LAST, such as 3720-3779, not $frames"
  rangeArgs=(--size "$size")
  [ -z "$frames" ] || rangeArgs+=(--frames "$frames")
  webArgs=()
  [ "$web" = 0 ] || webArgs=(--web)
}

# Makes sure the commands named are there, "COMMAND:PACKAGE" each. In a
# checkout, installs the farm's Debian packages when one is missing, and
# says in one line when the programs are not built; installed, says in one
# line what is missing.
farm_needs() {
  local need missing=() program
  if [ -n "$checkout" ]; then
    for need in "$@"; do
      command -v "${need%%:*}" >/dev/null || { "$checkout/scripts/install-deps" farm; break; }
    done
    for program in mirasynth-plan mirasynth-segment mirasynth-join mirasynth-lock; do
      [ -x "$bin/$program" ] || farm_fail "$bin/$program is not built: run scripts/build"
    done
    return
  fi
  for program in mirasynth-plan mirasynth-segment mirasynth-join mirasynth-lock; do
    command -v "${bin:+$bin/}$program" >/dev/null || missing+=("$program (the mirasynth package)")
  done
  for need in "$@"; do
    command -v "${need%%:*}" >/dev/null || missing+=("${need%%:*} (Debian package ${need#*:})")
  done
  [ ${#missing[@]} -eq 0 ] || farm_fail "missing here: $(farm_join ', ' "${missing[@]}")"
}

# The words after the first joined by it.
farm_join() {
  local between="$1" text="$2"; shift 2
  for word in "$@"; do text+="$between$word"; done
  printf '%s' "$text"
}

# Makes the folder and takes its absolute path (so it never reads as an
# option), then holds its lock for the rest of the run: the script runs
# itself again under mirasynth-lock DIR/.farm.lock, which refuses in one
# line naming the process and host that hold it. It knows it runs under the
# lock when its parent is mirasynth-lock and the lock file names that parent
# on this host.
farm_hold_folder() {
  mkdir -p -- "$dir" || exit 1
  dir="$(cd -- "$dir" && pwd)" || exit 1
  local lock="$dir/.farm.lock" holder="" host=""
  if [ "${MIRASYNTH_FARM_LOCK:-}" = "$lock" ] && [ -f "$lock" ]; then
    read -r holder host < "$lock" || true
    if [ "$holder" = "$PPID" ] && [ "$host" = "$HOSTNAME" ] &&
       [ "$(cat "/proc/$PPID/comm" 2>/dev/null)" = mirasynth-lock ]; then
      unset MIRASYNTH_FARM_LOCK
      return 0
    fi
  fi
  MIRASYNTH_FARM_LOCK="$lock" exec "${bin:+$bin/}mirasynth-lock" "$lock" "$farm_self" "${farm_args[@]}"
}

# Refuses when the Slurm jobs last submitted for the folder are queued or
# running, naming them; squeue forgets finished jobs after a while, and
# says so for a job it has forgotten.
farm_refuse_while_slurm_runs() {
  local file="$dir/slurm_jobs.txt" ids live
  [ -f "$file" ] || return 0
  read -r -a ids < "$file" || true
  [ ${#ids[@]} -gt 0 ] || return 0
  local list
  list="$(farm_join , "${ids[@]}")"
  if ! command -v squeue >/dev/null; then
    farm_fail "$dir holds the Slurm jobs $list (slurm_jobs.txt) and squeue is missing to tell whether they are over"
  fi
  if ! live="$(squeue -h -o %i -j "$list" 2>&1)"; then
    case "$live" in
      *"Invalid job id"*) return 0 ;;
      *) farm_fail "cannot ask squeue about the Slurm jobs $list of $dir: ${live//$'\n'/ }" ;;
    esac
  fi
  [ -z "$live" ] ||
    farm_fail "$dir is in use by the Slurm jobs $list, queued or running (squeue -j $list); run this once they are over, or scancel them"
}

# Writes the plan once, DIR/plan_WxH.txt, and refuses a command whose plan
# differs (other --segments or --frames), so that every run goes by the same
# ranges. Sets planCount.
farm_plan() {
  local plan file="$dir/plan_$size.txt"
  plan="$(farm_program mirasynth-plan "${rangeArgs[@]}" "$segments")" || exit
  if [ -f "$file" ]; then
    [ "$(cat -- "$file")" = "$plan" ] ||
      farm_fail "$file is the plan of another command (other --segments or --frames): give the same, or remove it and the segments to start over"
  else
    printf '%s\n' "$plan" > "$file.new"
    mv -- "$file.new" "$file"
  fi
  planCount="$(printf '%s\n' "$plan" | wc -l)"
}

# The planned ranges to render (again), "FIRST LAST" a line, into the array
# todo: missing, stale, foreign, damaged or left by a killed run, whatever
# any earlier run or job log says (mirasynth-join --todo); with --web, those
# whose web segment is so too (mirasynth-join --web --todo), since a
# segment run makes both.
farm_todo() {
  local lines webLines=""
  lines="$(farm_program mirasynth-join "${rangeArgs[@]}" --todo "$dir")" || exit
  if [ "$web" = 1 ]; then
    webLines="$(farm_program mirasynth-join "${rangeArgs[@]}" --web --todo "$dir")" || exit
    lines="$(printf '%s\n%s\n' "$lines" "$webLines" | sed '/^$/d' | sort -u -k1,1n -k2,2n)"
  fi
  todo=()
  [ -z "$lines" ] || mapfile -t todo <<< "$lines"
}

# The end: the join (with --web, both joins), then unless --video-only the
# sound files if they are not there and the movie (with --web, the web movie
# too). `again`, if set, is the command that goes on after a failure.
farm_finish() {
  local join
  for join in "" ${webArgs[@]+"${webArgs[@]}"}; do
    if ! farm_program mirasynth-join "${rangeArgs[@]}" ${join:+"$join"} "$dir"; then
      farm_fail "the join failed (said above); run the same command again: it renders what is missing, stale or damaged, and joins${again:+: $again}"
    fi
  done
  [ "$videoOnly" = 1 ] && return 0
  cd -- "$dir"
  [ -f mirasynth.wav ] || farm_program mirasynth-music
  [ -f windows_gender_identification.wav ] || farm_program mirasynth-speech
  farm_program mirasynth-mux --size "$size" "$dir"
  [ "$web" = 0 ] || farm_program mirasynth-mux --web --size "$size" "$dir"
}

# Slurm's batch script: "farm-common.sh segment|finish NAME BIN SIZE FRAMES
# VIDEOONLY WEB DIR AGAIN [FIRST-LAST...]", every value an argument of its own,
# none pasted into shell code. A segment task renders the range of its
# array index; a failed one says how to go on (Slurm then cancels the join
# job). The join job runs farm_finish.
farm_job() {
  local what="$1"
  name="$2" bin="$3" size="$4" frames="$5" videoOnly="$6" web="$7" dir="$8" again="$9"
  shift 9
  rangeArgs=(--size "$size")
  [ -z "$frames" ] || rangeArgs+=(--frames "$frames")
  webArgs=()
  [ "$web" = 0 ] || webArgs=(--web)
  case "$what" in
    segment)
      local ranges=("$@") range first last status=0
      range="${ranges[${SLURM_ARRAY_TASK_ID:?not a task of an array job}]}"
      first="${range%-*}" last="${range#*-}"
      env MIRASYNTH_RENDER_WORKERS=1 LP_NUM_THREADS="${LP_NUM_THREADS:-0}" \
        "${bin:+$bin/}mirasynth-segment" ${webArgs[@]+"${webArgs[@]}"} --size "$size" "$first" "$last" "$dir" || status=$?
      [ "$status" = 0 ] ||
        farm_fail "the segment of frames $first to $last failed (status $status), so Slurm cancels the join job; run the same command again to render what is missing and join: $again"
      ;;
    finish) farm_finish ;;
    *) farm_fail "no such job: $what" ;;
  esac
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  farm_job "$@"
fi

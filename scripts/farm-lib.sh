# The library of the farm scripts (farm-parallel, slurm-capture and Slurm's
# batch script slurm-task): their common arguments and the checks of them,
# where the programs come from, the command that renders a segment, one
# farm per folder, the plan, the ranges left to render, the check of the
# hosts and the end (join, sound files, movie). Sourced only, never run.
# Installed, it lives in libexec/mirasynth/ beside slurm-task, and the
# scripts in bin/ as mirasynth-farm-parallel and mirasynth-slurm-capture.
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
#   farm[planCount]  the ranges of the plan, once farm_plan wrote it
#   farm[again]      the command that goes on after a failure, for messages
# Everything else a function needs comes as its arguments; a function that
# makes a list puts it into the array its caller names.
[ "${BASH_SOURCE[0]}" != "$0" ] || { echo "farm-lib.sh is a library: source it" >&2; exit 2; }

declare -A farm=([size]=1920x1080 [segments]=24 [frames]="" [web]=0 [videoOnly]=0 [dir]="")

farm_say() { printf '%s: %s\n' "${farm[name]}" "$*" >&2; }
farm_fail() { farm_say "$*"; exit 1; }
farm_refuse() { farm_say "$*"; exit 2; }   # wrong arguments: one line, status 2

# Runs one of the project's programs: from farm[bin], else from PATH.
farm_program() {
  local program="$1"; shift
  "${farm[bin]:+${farm[bin]}/}$program" "$@"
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
    if [ -x "$here/mirasynth-segment" ]; then farm[bin]="$here"; fi
  fi
}

# "NAME 1.0.0 (commit C)": the version of the programs it runs.
farm_version() {
  local line
  line="$(farm_program mirasynth-segment --version)" || exit 1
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
                    by the first run (mirasynth-plan)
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

# farm_parse OWN -- ARGS...: reads the arguments into the record: the common
# ones, and the script's own options OWN (words such as "--hosts=", which
# takes a value, or "--check-hosts", a flag) into farm[--OPTION]. --help
# prints farm[usage].
farm_parse() {
  local own=" $1 " dirGiven=0
  shift 2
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

# farm_range_args ARRAY: the size and frames as the programs take them.
farm_range_args() {
  local -n farm_into_="$1"
  farm_into_=(--size "${farm[size]}")
  [ -z "${farm[frames]}" ] || farm_into_+=(--frames "${farm[frames]}")
}

# farm_segment_program ARRAY BIN [HOST]: the segment tool as the farm runs
# it on a host or a node, into the array named ARRAY: from BIN ("": PATH),
# each render process shading in its own thread (the render workers and the
# job slots already fill the cores), under the host's name HOST where it is
# given.
farm_segment_program() {
  local -n farm_into_="$1"
  local bin="$2" host="${3:-}"
  farm_into_=(env LP_NUM_THREADS="${LP_NUM_THREADS:-0}")
  [ -z "$host" ] || farm_into_+=(MIRASYNTH_HOST="$host")
  farm_into_+=("${bin:+$bin/}mirasynth-segment")
}

# farm_segment_command ARRAY BIN FIRST LAST [HOST [PLANS]]: the one command
# that renders a segment, into the array named ARRAY: farm_segment_program
# with the run's arguments, and with PLANS the farm's plan of its hosts
# (mirasynth-segment --farm-hosts). FIRST and LAST may be parallel's {1}
# and {2}.
farm_segment_command() {
  local -n farm_command_="$1"
  farm_segment_program farm_command_ "$2" "${5:-}"
  [ "${farm[web]}" = 0 ] || farm_command_+=(--web)
  [ -z "${6:-}" ] || farm_command_+=(--farm-hosts "$6")
  farm_command_+=(--size "${farm[size]}" --frames "$3-$4" --out "${farm[dir]}")
}

# farm_needs COMMAND:PACKAGE...: makes sure the commands named are there.
# In a checkout, installs the farm's Debian packages when one is missing,
# and says in one line when the programs are not built; installed, says in
# one line what is missing.
farm_needs() {
  local need missing=() program
  if [ -n "${farm[checkout]}" ]; then
    for need in "$@"; do
      command -v "${need%%:*}" >/dev/null || { "${farm[checkout]}/scripts/install-deps" farm; break; }
    done
    for program in mirasynth-plan mirasynth-segment mirasynth-join mirasynth-lock; do
      [ -x "${farm[bin]}/$program" ] || farm_fail "${farm[bin]}/$program is not built: run scripts/build"
    done
    return
  fi
  for program in mirasynth-plan mirasynth-segment mirasynth-join mirasynth-lock; do
    command -v "${farm[bin]:+${farm[bin]}/}$program" >/dev/null || missing+=("$program (the mirasynth package)")
  done
  for need in "$@"; do
    command -v "${need%%:*}" >/dev/null || missing+=("${need%%:*} (Debian package ${need#*:})")
  done
  [ ${#missing[@]} -eq 0 ] || farm_fail "missing here: $(farm_join ', ' "${missing[@]}")"
}

# farm_join BETWEEN WORD...: the words joined by BETWEEN.
farm_join() {
  local between="$1" text="$2" word; shift 2
  for word in "$@"; do text+="$between$word"; done
  printf '%s' "$text"
}

# farm_hold_folder ARGS...: makes the folder and takes its absolute path
# (so it never reads as an option), then holds its lock for the rest of the
# run: the script runs itself again with its arguments ARGS under
# mirasynth-lock DIR/.farm.lock, which refuses in one line naming the
# process and host that hold it. It knows it runs under the lock when its
# parent is mirasynth-lock and the lock file names that parent on this host.
farm_hold_folder() {
  mkdir -p -- "${farm[dir]}" || exit 1
  farm[dir]="$(cd -- "${farm[dir]}" && pwd)" || exit 1
  local lock="${farm[dir]}/.farm.lock" holder="" host=""
  if [ "${MIRASYNTH_FARM_LOCK:-}" = "$lock" ] && [ -f "$lock" ]; then
    read -r holder host < "$lock" || true
    if [ "$holder" = "$PPID" ] && [ "$host" = "$HOSTNAME" ] &&
       [ "$(cat "/proc/$PPID/comm" 2>/dev/null)" = mirasynth-lock ]; then
      unset MIRASYNTH_FARM_LOCK
      return 0
    fi
  fi
  MIRASYNTH_FARM_LOCK="$lock" exec "${farm[bin]:+${farm[bin]}/}mirasynth-lock" "$lock" "${farm[self]}" "$@"
}

# Refuses when the Slurm jobs last submitted for the folder are queued or
# running, naming them; squeue forgets finished jobs after a while, and
# says so for a job it has forgotten.
farm_refuse_while_slurm_runs() {
  local file="${farm[dir]}/slurm_jobs.txt" ids live list
  [ -f "$file" ] || return 0
  read -r -a ids < "$file" || true
  [ ${#ids[@]} -gt 0 ] || return 0
  list="$(farm_join , "${ids[@]}")"
  if ! command -v squeue >/dev/null; then
    farm_fail "${farm[dir]} holds the Slurm jobs $list (slurm_jobs.txt) and squeue is missing to tell whether they are over"
  fi
  if ! live="$(squeue -h -o %i -j "$list" 2>&1)"; then
    case "$live" in
      *"Invalid job id"*) return 0 ;;
      *) farm_fail "cannot ask squeue about the Slurm jobs $list of ${farm[dir]}: ${live//$'\n'/ }" ;;
    esac
  fi
  [ -z "$live" ] ||
    farm_fail "${farm[dir]} is in use by the Slurm jobs $list, queued or running (squeue -j $list); run this once they are over, or scancel them"
}

# Writes the plan once, DIR/plan_WxH.txt, and refuses a command whose plan
# differs (other --segments or --frames), so that every run goes by the same
# ranges; farm[planCount] is how many ranges it has.
farm_plan() {
  local plan file="${farm[dir]}/plan_${farm[size]}.txt" range=()
  farm_range_args range
  plan="$(farm_program mirasynth-plan "${range[@]}" "${farm[segments]}")" || exit
  if [ -f "$file" ]; then
    [ "$(cat -- "$file")" = "$plan" ] ||
      farm_fail "$file is the plan of another command (other --segments or --frames): give the same, or remove it and the segments to start over"
  else
    printf '%s\n' "$plan" > "$file.new"
    mv -- "$file.new" "$file"
  fi
  farm[planCount]="$(printf '%s\n' "$plan" | wc -l)"
}

# farm_todo ARRAY: the planned ranges to render (again), "FIRST LAST" a
# line, into the array named ARRAY: those that mirasynth-join --todo names
# (missing, stale, foreign, damaged, mismatched at a seam or left by a
# killed run), whatever any earlier run or job log says; with --web, those
# whose web segment is so too (mirasynth-join --web --todo), since a
# segment run makes both.
farm_todo() {
  local -n farm_into_="$1"
  local lines webLines="" range=()
  farm_range_args range
  lines="$(farm_program mirasynth-join "${range[@]}" --todo "${farm[dir]}")" || exit
  if [ "${farm[web]}" = 1 ]; then
    webLines="$(farm_program mirasynth-join "${range[@]}" --web --todo "${farm[dir]}")" || exit
    lines="$(printf '%s\n%s\n' "$lines" "$webLines" | sed '/^$/d' | sort -u -k1,1n -k2,2n)"
  fi
  farm_into_=()
  [ -z "$lines" ] || mapfile -t farm_into_ <<< "$lines"
}

# farm_probe_host LINE FOLDER CHECK: runs mirasynth-segment CHECK (--check
# or --fix-renderer) once on the host of the hosts file's line LINE (":"
# for this machine), as parallel runs the segments there, into FOLDER: the
# line as parallel's sshloginfile, its exit status in "status" (from
# parallel's job log: 255 when SSH could not reach it), its lines in "out"
# and its standard error in "err".
farm_probe_host() {
  local login="$1" into="$2" check="$3" command=()
  farm_segment_program command "${farm[remoteBin]}"
  command+=("$check" --size "${farm[size]}" --out "${farm[dir]}")
  # The plan of a host with a count of segments is that of its share.
  [ "${farm[web]}" = 0 ] || command+=(--web)
  if [[ "$login" =~ ^([0-9]+)/ ]]; then command+=(--slots "${BASH_REMATCH[1]}"); fi
  mkdir -p -- "$into"
  printf '%s\n' "$login" > "$into/login"
  parallel -q --nonall --slf "$into/login" --joblog "$into/joblog" "${command[@]}" > "$into/out" 2> "$into/err" || true
  awk -F '\t' 'NR == 2 { print $7 }' "$into/joblog" > "$into/status"
}

# farm_host_field FOLDER NAME: the value of the probe's line "NAME: ...".
farm_host_field() {
  sed -n "s/^$2: //p" "$1/out" | head -n 1
}

# farm_check_hosts HOSTS WORK LIKE CHECK_ONLY: asks each host of the parallel
# sshloginfile HOSTS once (all at once) whether it is reachable, has the
# program, opens the renderer and makes like the folder's renderer at the
# run's size, and prints a table of them with their cores and job slots.
# Where the folder has no renderer yet, the kind of host that most job
# slots share (the first host's among equals) is to fix it: unless
# CHECK_ONLY is 1, that host fixes it now (mirasynth-segment
# --fix-renderer) and the hosts are asked again. Keeps what each host said
# in the empty folder WORK. Writes the lines of the hosts that make like it
# into the file LIKE, each with its job slots (the line's count, else as
# many segments as fit there), and their plans into LIKE.plans, a line
# each as mirasynth-segment --farm-hosts reads them; farm[memfree] is the
# most memory a segment needs on any of them, in MiB. Names those left out
# and why, and hosts whose count is more than fits, and fails when no host
# is left, before anything is rendered.
farm_check_hosts() {
  local hosts="$1" work="$2" like="$3" checkOnly="$4" line count=0 i
  mkdir -p -- "$work"
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    [ -n "${line//[[:space:]]/}" ] || continue
    mkdir "$work/$count"
    printf '%s\n' "$line" > "$work/$count/line"
    count=$((count + 1))
  done < "$hosts"
  [ "$count" -gt 0 ] || farm_fail "the hosts file $hosts names no host"
  local round chosen="" fixedBy=""
  for round in 1 2; do
    for ((i = 0; i < count; i++)); do
      farm_probe_host "$(cat "$work/$i/line")" "$work/$i" --check &
    done
    wait
    [ "$round" = 1 ] || break
    # Every host that checked in says the folder has no renderer yet, or none does.
    chosen="$(farm_choose_kind "$work" "$count")"
    [ -n "$chosen" ] || break
    if [ "$checkOnly" = 1 ]; then fixedBy="$chosen"; break; fi
    farm_probe_host "$(cat "$work/$chosen/line")" "$work/fix" --fix-renderer
    [ "$(cat "$work/fix/status")" = 0 ] ||
      farm_fail "cannot fix the folder's renderer on $(cat "$work/$chosen/line"): $(tail -n 1 "$work/fix/err")"
  done
  farm_host_table "$work" "$count" "$like" "$fixedBy"
}

# farm_host_slots FOLDER: the job slots of a host: the line's "N/", else as
# many as fit there, as its check says (its cores and its memory).
farm_host_slots() {
  local line
  line="$(cat "$1/line")"
  if [[ "$line" =~ ^([0-9]+)/ ]]; then printf '%s\n' "${BASH_REMATCH[1]}"
  else farm_host_field "$1" slots; fi
}

# farm_host_login FOLDER: the host's line without its count, as GNU parallel
# names it to the jobs it runs there (PARALLEL_SSHLOGIN).
farm_host_login() {
  local line
  line="$(cat "$1/line")"
  printf '%s\n' "${line#[0-9]*/}"
}

# farm_choose_kind WORK COUNT: where no host that checked in found the
# folder's renderer fixed ("folder: unfixed"), the number of the first host
# of the kind that most job slots share; nothing where the folder has one.
farm_choose_kind() {
  local work="$1" count="$2" i kind best="" bestSlots=0
  local -A slots=() first=()
  for ((i = 0; i < count; i++)); do
    [ "$(cat "$work/$i/status")" = 0 ] || continue
    [ "$(farm_host_field "$work/$i" folder)" = unfixed ] || return 0
    kind="$(farm_host_field "$work/$i" kind)"
    [ -n "$kind" ] || continue
    slots[$kind]=$(( ${slots[$kind]:-0} + $(farm_host_slots "$work/$i") ))
    [ -n "${first[$kind]:-}" ] || first[$kind]="$i"
  done
  for ((i = 0; i < count; i++)); do
    [ "$(cat "$work/$i/status")" = 0 ] || continue
    kind="$(farm_host_field "$work/$i" kind)"
    if [ -n "$kind" ] && [ "${first[$kind]}" = "$i" ] && [ "${slots[$kind]}" -gt "$bestSlots" ]; then
      best="$i" bestSlots="${slots[$kind]}"
    fi
  done
  printf '%s\n' "$best"
}

# farm_host_table WORK COUNT LIKE FIXEDBY: prints the hosts' table, writes
# the lines of those that make like the folder's renderer (or, with
# FIXEDBY, like the host that would fix it) into LIKE and their plans into
# LIKE.plans (as farm_check_hosts says), names those left out and why.
farm_host_table() {
  local work="$1" count="$2" like="$3" fixedBy="$4" i status standing why kind host reference="" needs
  local renderer="${farm[dir]}/renderer_${farm[size]}.txt" left=() overfull=() slots=0 hosts=0
  local plans="$like.plans"
  [ -z "$fixedBy" ] || reference="$(farm_host_field "$work/$fixedBy" kind)"
  : > "$like"
  if [ -n "$fixedBy" ]; then
    farm_say "the hosts at ${farm[size]}; ${farm[dir]} has no renderer yet: the first segment would fix that of $(farm_host_field "$work/$fixedBy" host), the kind of host with the most job slots"
  elif [ -f "$renderer" ]; then
    farm_say "the hosts at ${farm[size]}, against the folder's renderer $(sed -n 's/^fingerprint: \(.\{12\}\).*/\1/p' "$renderer") (fixed by $(sed -n 's/^host: //p' "$renderer")):"
  else
    farm_say "the hosts at ${farm[size]}:"
  fi
  printf '  %-11s  %-16s  %5s  %5s  %7s  %-12s  %-34s  %s\n' STANDING HOST CORES SLOTS THREADS FINGERPRINT VERSION \
    LOGIN >&2
  : > "$plans"
  for ((i = 0; i < count; i++)); do
    status="$(cat "$work/$i/status")" why=""
    case "$status" in
      0) standing=like
         kind="$(farm_host_field "$work/$i" kind)"
         if [ -n "$reference" ] && [ "$kind" != "$reference" ]; then
           standing=unlike
           why="it makes otherwise than $(farm_host_field "$work/$fixedBy" host), whose renderer the first segment would fix"
         fi ;;
      3) standing=unlike why="it makes otherwise than the folder's renderer: $(farm_host_field "$work/$i" why)" ;;
      255) standing=unreachable why="SSH cannot reach it: $(tail -n 1 "$work/$i/err")" ;;
      127) standing=missing why="it has no mirasynth-segment ($(tail -n 1 "$work/$i/err"))" ;;
      2) standing=older why="its mirasynth-segment has no --check (an earlier version): $(head -n 1 "$work/$i/err")" ;;
      *) standing=failed why="$(tail -n 1 "$work/$i/err")" ;;
    esac
    printf '  %-11s  %-16s  %5s  %5s  %7s  %-12.12s  %-34s  %s\n' "$standing" "$(farm_host_field "$work/$i" host)" \
      "$(farm_host_field "$work/$i" cores)" "$(farm_host_slots "$work/$i")" \
      "$(farm_host_field "$work/$i" "segment threads")" \
      "$(farm_host_field "$work/$i" fingerprint)" "$(farm_host_field "$work/$i" program | sed 's/^mirasynth-segment //')" \
      "$(cat "$work/$i/line")" >&2
    if [ "$standing" = like ]; then
      printf '%s/%s\n' "$(farm_host_slots "$work/$i")" "$(farm_host_login "$work/$i")" >> "$like"
      printf '%s %s %s %s\n' "$(farm_host_slots "$work/$i")" "$(farm_host_field "$work/$i" "segment workers")" \
        "$(farm_host_field "$work/$i" "segment threads")" "$(farm_host_login "$work/$i")" >> "$plans"
      [ "$(farm_host_field "$work/$i" "slots fit")" != no ] ||
        overfull+=("$(cat "$work/$i/line"): its $(farm_host_slots "$work/$i") segments at a time need more memory than it may use ($(farm_host_field "$work/$i" memory), $(farm_host_field "$work/$i" "memory from")); $(farm_host_field "$work/$i" "slots that fit") would fit")
      needs="$(farm_host_field "$work/$i" "segment needs")" needs="${needs%% *}"
      [ -z "$needs" ] || [ "$needs" -le "${farm[memfree]:-0}" ] || farm[memfree]="$needs"
      hosts=$((hosts + 1)) slots=$((slots + $(farm_host_slots "$work/$i")))
    else
      host="$(farm_host_field "$work/$i" host)"
      left+=("$(cat "$work/$i/line")${host:+ (host $host)}: $why")
    fi
  done
  for why in ${left[@]+"${left[@]}"}; do farm_say "left out: $why"; done
  for why in ${overfull[@]+"${overfull[@]}"}; do farm_say "too many slots: $why"; done
  [ "$hosts" -gt 0 ] ||
    farm_fail "no host makes like the folder's renderer ($renderer): nothing is rendered; add such hosts, or remove that file to fix the renderer again from the hosts at hand"
  local plural=s
  [ "$slots" != 1 ] || plural=""
  farm_say "$hosts of $count hosts make like it, with $slots job slot$plural"
}

# The end: the join (with --web, both joins), then unless --video-only the
# sound files if they are not there and the movie (with --web, the web movie
# too).
farm_finish() {
  local join range=() webArgs=()
  farm_range_args range
  [ "${farm[web]}" = 0 ] || webArgs=(--web)
  for join in "" ${webArgs[@]+"${webArgs[@]}"}; do
    if ! farm_program mirasynth-join "${range[@]}" ${join:+"$join"} "${farm[dir]}"; then
      farm_fail "the join failed (said above); run the same command again: it renders what is missing, stale or damaged, and joins${farm[again]:+: ${farm[again]}}"
    fi
  done
  [ "${farm[videoOnly]}" = 1 ] && return 0
  cd -- "${farm[dir]}"
  [ -f mirasynth.wav ] || farm_program mirasynth-music
  [ -f windows_gender_identification.wav ] || farm_program mirasynth-speech
  farm_program mirasynth-mux --size "${farm[size]}" "${farm[dir]}"
  [ "${farm[web]}" = 0 ] || farm_program mirasynth-mux --web --size "${farm[size]}" "${farm[dir]}"
}

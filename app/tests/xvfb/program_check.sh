#!/usr/bin/env bash
# The real program under an X server (run by xvfb-run), in a program folder of its own:
# it starts (past the lock file a crashed one left) with its texts (and its skin, where the
# build made one), makes its Video folder, a second start ends at once without disturbing
# the first; the New Task dialog, driven by mouse and keys, adds two ffmpeg-made
# recordings, picks MP4 and a folder and starts, and ffprobe reads both outputs; Setup's
# limit 3 is saved by its OK, and SIGTERM (as the end of the session sends) ends it and
# leaves the user's config.xml with that limit, not written again; with that file read-only,
# SIGTERM ends it all the same and, nothing having changed, tells of no failed save.
# Then as a user who cannot write the program folder (as after an install): the settings an
# earlier version kept in the program folder carry over, the default output folder is in the
# user's videos folder, Setup's new limit is kept in the user's own settings folder across a
# second start, and the program folder is left as it was.
# Screenshots of the started window and of Setup are left in the scratch folder for a
# developer to look at.
# Usage: program_check.sh <folder of the built program> <scratch folder>
set -euo pipefail
bin=$1
scratch=$2
mkdir -p "$scratch"
work=$(mktemp -d "$scratch/program.XXXXXX")
# Only the programs this check started: "kill 0" would signal the whole process group (ctest too).
stop_started() {
  local pid
  for pid in "${first:-}" "${other:-}"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
}
trap 'stop_started; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
prog=$work/prog
mkdir -p "$prog"
cp "$bin/remuxel" "$bin"/Lang_*.xml "$prog/"
cp "$bin"/*.qm "$prog/" 2>/dev/null || true
[ -d "$bin/Skin" ] && cp -r "$bin/Skin" "$prog/"
[ -f "$bin/Style.css" ] && cp "$bin/Style.css" "$prog/"
# The single-instance lock of this run lives here, away from a program the user runs.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The lock file a program that crashed leaves behind holds the next start back no more than
# a missing one: the lock went with its holder.
: > "$XDG_RUNTIME_DIR/Remuxel.lock"
# The settings of this run live here too, never in the home of the one who runs the check.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_VIDEOS_DIR
settings=$HOME/.config/remuxel/config.xml
export QT_QPA_PLATFORM=xcb
# Fontconfig and D-Bus keep caches they never free.
printf 'leak:libfontconfig.so\nleak:libdbus-1.so\n' > "$work/lsan.supp"
export LSAN_OPTIONS=suppressions=$work/lsan.supp
# libxkbcommon-x11 hands strndup an unterminated buffer (see the kqui xvfb check).
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:strict_string_checks=0

fail() { echo "FAIL: $*" >&2; exit 1; }

# The visible window of the program with this size (dialogs are centred on the screen).
window_of_size() {
  local w
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --class remuxel); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ "$WIDTH" -eq "$1" ] && [ "$HEIGHT" -eq "$2" ]; then
        echo "$X $Y"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.5; }

# Two seconds of H.264 and AAC each, in MPEG-TS.
mkdir -p "$work/in"
for name in first second; do
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -c:v libx264 -preset ultrafast -threads 1 \
    -bf 0 -pix_fmt yuv420p -c:a aac -b:a 64k -f mpegts "$work/in/$name.ts"
done

"$prog/remuxel" > "$work/first.log" 2>&1 &
first=$!
main=$(timeout 60 xdotool search --sync --onlyvisible --class remuxel | head -1) || fail "no window appeared"
sleep 1
[ -d "$prog/Video" ] || fail "the Video folder was not made"
ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 \
  "$scratch/program-main.png" || true

# A second start ends at once with 0 and leaves the first running.
start=$(date +%s%N)
timeout 20 "$prog/remuxel" > "$work/second.log" 2>&1 || fail "the second start answered $?"
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$took" -lt 5000 ] || fail "the second start took $took ms"
kill -0 "$first" || fail "the first program ended"
[ "$(xdotool search --onlyvisible --class remuxel | wc -l)" -eq 1 ] || fail "the second start showed a window"

eval "$(xdotool getwindowgeometry --shell "$main")"
MX=$X
MY=$Y
# New Task: Add, the two files typed into the file chooser, MP4 (the last format), the
# output folder typed into its box, Start Conversion.
click $((MX + 85)) $((MY + 112))
read -r DX DY < <(window_of_size 490 540) || fail "no New Task dialog"
click $((DX + 53)) $((DY + 75))
read -r FX FY < <(window_of_size 650 480) || fail "no file chooser"
sleep 1  # the chooser takes the keyboard once it is up
xdotool type --delay 20 "$work/in/"
xdotool key Return
sleep 1
xdotool type --delay 20 '"first.ts" "second.ts"'
xdotool key Return
sleep 1
click $((DX + 210)) $((DY + 400))
sleep 0.5
xdotool key End Return
sleep 0.3
click $((DX + 220)) $((DY + 359))
xdotool key ctrl+a
xdotool type --delay 20 "$work/out"
click $((DX + 240)) $((DY + 495))
window_of_size 490 540 > /dev/null 2>&1 && sleep 1
for name in first second; do
  for _ in $(seq 300); do
    frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
             -of csv=p=0 "$work/out/$name.mp4" 2>/dev/null || true)
    [ "$frames" = "50" ] && break
    sleep 0.2
  done
  [ "$frames" = "50" ] || fail "$name.mp4 has '$frames' frames"
done

# Setup of the main window at MX, MY: the limit box's entry $1 (0 is "1"; "-" leaves the box
# as it is), a screenshot named $2 when given, OK.
setup_limit() {
  click $((MX + 916)) $((MY + 19))
  read -r SX SY < <(window_of_size 418 300) || fail "no Setup dialog"
  if [ -n "${2:-}" ]; then
    ffmpeg -hide_banner -loglevel error -y -f x11grab -video_size 418x300 -i "$DISPLAY+$SX,$SY" -frames:v 1 \
      "$scratch/$2.png" || true
  fi
  if [ "$1" != "-" ]; then
    click $((SX + 180)) $((SY + 195))
    sleep 0.5
    xdotool key Home
    for _ in $(seq "$1"); do xdotool key Down; done
    xdotool key Return
    sleep 0.3
  fi
  click $((SX + 261)) $((SY + 272))
}

# Close: the title bar's Close button (the bar starts at 1,1; Close is 24 x 24, 34 pixels
# from the bar's right end), then OK in the prompt; the program (pid $1, log $2) ends with 0.
# Waits up to a minute for the program ($1, its log $2) to end after $3, and
# asks that it answered 0.
ends_with_0() {
  for _ in $(seq 600); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "the program did not end after $3"
  local rc=0
  wait "$1" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$2" >&2; fail "the program answered $rc after $3"; }
}
close_program() {
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" -eq 1000 ] && [ "$HEIGHT" -eq 730 ] || fail "main window is ${WIDTH}x${HEIGHT}"
  xdotool mousemove $((X + 977)) $((Y + 19)) click 1
  prompt=""
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --class remuxel); do
      [ "$w" = "$main" ] && continue
      eval "$(xdotool getwindowgeometry --shell "$w")"
      [ "$WIDTH" -eq 300 ] && prompt=$w
    done
    [ -n "$prompt" ] && break
    sleep 0.1
  done
  [ -n "$prompt" ] || fail "no close prompt"
  eval "$(xdotool getwindowgeometry --shell "$prompt")"
  # One line of text: OK at 68..140, T+10..T+35 with T = 37 + 50.
  xdotool mousemove $((X + 104)) $((Y + 109)) click 1
  ends_with_0 "$1" "$2" "the close"
}
value() { xmllint --xpath "string(/Setting/UIConfig/$2/@value)" "$1"; }

# Setup: the limit 3, OK, which saves it at once.
setup_limit 2
[ "$(value "$settings" Max_Allowed_Task)" = "3" ] || fail "Setup's OK did not save the limit"
# The end of the session (SIGTERM) closes the program as its close button does and it
# answers 0; nothing changed since OK saved the settings, so the file is not written again
# (a save renames a new file over it).
saved=$(stat -c '%i %s' "$settings")
kill -TERM "$first"
ends_with_0 "$first" "$work/first.log" "SIGTERM"
# Debug lines stay in the log below its default level, off the terminal.
grep -q "closeEvent" "$work/first.log" && fail "debug lines reached the terminal"
[ -f "$settings" ] || fail "no config.xml after the close"
[ "$(stat -c '%i %s' "$settings")" = "$saved" ] || fail "the close wrote settings that had not changed"
[ -f "$prog/config.xml" ] && fail "config.xml written into the program folder"
[ "$(value "$settings" Max_Allowed_Task)" = "3" ] || fail "Max_Allowed_Task is $(value "$settings" Max_Allowed_Task)"
# Setup's OK stores the folder with its closing separator.
[ "$(value "$settings" General_Directory)" = "$prog/Video/" ] ||
  fail "General_Directory is $(value "$settings" General_Directory)"

# A config.xml made read-only to keep the settings as they are: the end of the session
# finds nothing changed and writes nothing, so nothing fails and nothing is told; SIGTERM
# ends the program with 0 and the file stays as it was. (A change that cannot be saved is
# told on standard error and in the log: the window tests' session-end check.)
chmod 0400 "$settings"
kept=$(sha256sum "$settings")
"$prog/remuxel" > "$work/readonly.log" 2> "$work/readonly.err" &
first=$!
timeout 60 xdotool search --sync --onlyvisible --class remuxel > /dev/null || fail "no window appeared"
sleep 1
kill -TERM "$first"
ends_with_0 "$first" "$work/readonly.err" "SIGTERM with a read-only config.xml"
if grep -qF "could not be saved" "$work/readonly.err" "$work/readonly.log"; then
  cat "$work/readonly.err" >&2
  fail "settings that had not changed were saved at the session's end"
fi
[ "$(sha256sum "$settings")" = "$kept" ] || fail "the read-only config.xml changed"
[ "$(stat -c %a "$settings")" = 400 ] || fail "the read-only config.xml is $(stat -c %a "$settings") now"
chmod 0600 "$settings"

# A user who cannot write the program folder: where this check runs as root (whom modes do
# not stop), root without the capabilities that override file modes, so that the folder's
# modes hold and the X server still knows the client; where those cannot be dropped, another
# user; else (not root) the folder made read-only. The program folder holds the settings an
# earlier version kept there: the limit 2, no folder.
printf '<Setting><UIConfig><Max_Allowed_Task value="2"/><General_Directory value=""/></UIConfig></Setting>' \
  > "$prog/config.xml"
before=$(sha256sum "$prog/config.xml")
export HOME=$work/user
export XDG_RUNTIME_DIR=$work/user-run
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
settings=$HOME/.config/remuxel/config.xml
caps=-dac_override,-dac_read_search,-fowner
if [ "$(id -u)" -eq 0 ] && setpriv --bounding-set="$caps" --inh-caps="$caps" -- true 2>/dev/null; then
  chmod a-w "$prog" "$prog/Video"
  as_user() { setpriv --bounding-set="$caps" --inh-caps="$caps" -- "$@"; }
elif [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  chown nobody: "$HOME" "$XDG_RUNTIME_DIR"
  # The X server's key, readable by that user.
  if [ -n "${XAUTHORITY:-}" ]; then
    cp "$XAUTHORITY" "$work/xauth"
    chown nobody: "$work/xauth"
    export XAUTHORITY=$work/xauth
  fi
  touch "$work/user.log"
  chown nobody: "$work/user.log"
  as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- env HOME="$HOME" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" \
    QT_QPA_PLATFORM=xcb LSAN_OPTIONS="$LSAN_OPTIONS" ASAN_OPTIONS="$ASAN_OPTIONS" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@"; }
else
  chmod a-w "$prog" "$prog/Video"
  as_user() { "$@"; }
fi
as_user test -w "$prog" && fail "the program folder is writable for the user"
start_as_user() {
  as_user "$prog/remuxel" > "$work/user.log" 2>&1 &
  other=$!
  main=""
  for _ in $(seq 600); do
    main=$(xdotool search --onlyvisible --class remuxel 2>/dev/null | head -1) && [ -n "$main" ] && break
    kill -0 "$other" 2>/dev/null || break  # it ended without a window: no use waiting
    sleep 0.1
  done
  [ -n "$main" ] || { cat "$work/user.log" >&2; fail "no window appeared for the user"; }
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main")"
  MX=$X
  MY=$Y
}
start_as_user
[ -d "$HOME/Videos/Remuxel" ] || fail "no Remuxel folder in the user's videos folder"
# Setup shows the limit carried over; the limit 5, OK.
setup_limit 4 program-setup-carried
close_program "$other" "$work/user.log"
[ "$(value "$settings" Max_Allowed_Task)" = "5" ] || fail "the user's limit is $(value "$settings" Max_Allowed_Task)"
[ "$(value "$settings" General_Directory)" = "$HOME/Videos/Remuxel/" ] ||
  fail "the user's folder is $(value "$settings" General_Directory)"
# Started again: the user's settings, not the program folder's, are read. Setup shows 5:
# its OK, the box untouched, stores the box's entry.
start_as_user
setup_limit - program-setup-kept
close_program "$other" "$work/user.log"
[ "$(value "$settings" Max_Allowed_Task)" = "5" ] || fail "the kept limit is $(value "$settings" Max_Allowed_Task)"
[ "$(sha256sum "$prog/config.xml")" = "$before" ] || fail "the program folder's config.xml changed"
chmod u+w "$prog" "$prog/Video"
echo "program check passed"

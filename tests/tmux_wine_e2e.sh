#!/usr/bin/env bash
# The Windows histo.exe in a real terminal through Wine: a detached tmux
# session of 80x25 runs `wine64 histo.exe` attached to the pane (Wine's
# console then reads the terminal's keys and draws on it), driven with keys
# as a person would press them, the pane read back to see what shows.
# Usage: tmux_wine_e2e.sh path/to/histo.exe path/to/wine64 WINEPREFIX
# Exit 77 (skipped) when tmux or Wine is missing.
set -u

HISTO=${1:?usage: tmux_wine_e2e.sh histo.exe wine64 WINEPREFIX}
WINE=${2:-}
PREFIX=${3:?usage: tmux_wine_e2e.sh histo.exe wine64 WINEPREFIX}
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed (Debian package: tmux)"
  exit 77
fi
if [ -z "$WINE" ] || ! [ -x "$WINE" ]; then
  echo "SKIP: Wine is not installed (Debian package: wine64)"
  exit 77
fi
HISTO=$(readlink -f "$HISTO")
mkdir -p "$PREFIX" && PREFIX=$(readlink -f "$PREFIX")
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/histo-wine-e2e.XXXXXX")
CASE=setup
failures=0
export WINEDEBUG=-all WINEPREFIX="$PREFIX"
# The prefix made now, not inside the first case's time limit.
"$WINE" wineboot -i >/dev/null 2>&1

# A server of its own, and the helpers that drive it; Wine starts slowly,
# so the waits for a start give their own limits (wait_for SECONDS WHAT
# COMMAND...).
. "$SOURCE/tests/tmux_lib.sh"
start_tmux_server

# Starts histo.exe under Wine, with the given arguments, on a fresh copy of
# the sample story. When it ends, its status and the terminal's modes are
# saved and "PROMPT$" is written where the shell's prompt would come; the
# wrapper outlives Ctrl-C.
start() {
  rm -rf "$WORK/story" "$WORK/rc" "$WORK/stty"
  cp -r "$SOURCE/examples/aventure" "$WORK/story"
  tm kill-session -t e2e >/dev/null 2>&1
  tm new-session -d -s e2e -x 80 -y 25 -c "$WORK/story" \
    "trap : INT; '$WINE' '$HISTO' $*; echo \$? >'$WORK/rc.tmp'; stty -a >'$WORK/stty'; mv '$WORK/rc.tmp' '$WORK/rc'; echo 'PROMPT\$'; exec sleep 3600"
}

drawn_or_ended() { pane_has " <F10>     => Lance la procédure" || ended; }

form_is_drawn() {
  wait_for 60 "the form" drawn_or_ended || return 1
  ended && { fail "histo ended before its form, status $(cat "$WORK/rc")"; return 1; }
  form_rows_are_right
}

scenario_quit() {
  CASE="quit"
  start
  form_is_drawn || return
  tm send-keys -t e2e Enter
  wait_until "Enter to field 2" cursor_is 47,8
  tm send-keys -t e2e Down
  wait_until "Down to field 3" cursor_is 48,10
  wait_until "fill of field 3" row_is 11 "$LETTER_ROW ."
  tm send-keys -t e2e Up
  wait_until "Up to field 2" cursor_is 47,8
  tm send-keys -t e2e Down
  wait_until "Down to field 3 again" cursor_is 48,10
  tm send-keys -t e2e -l a
  wait_until "the letter typed" row_is 11 "$LETTER_ROW a"
  wait_until "cursor after the letter" cursor_is 49,10
  tm send-keys -t e2e BSpace
  wait_until "the letter erased" row_is 11 "$LETTER_ROW ."
  wait_until "cursor back" cursor_is 48,10
  tm send-keys -t e2e Escape
  wait_for 20 "histo to end" ended || return
  [ "$(cat "$WORK/rc")" = 0 ] || fail "exit status $(cat "$WORK/rc")"
  wait_until "prompt on the blank screen's top row" row_is 1 'PROMPT$'
  [ "$(pane | grep -c .)" = 1 ] || fail "screen not left blank"
  [ "$(ls "$WORK/story")" = "$(ls "$SOURCE/examples/aventure")" ] || fail "files created: $(ls "$WORK/story")"
  terminal_restored
}

# A field typed (the story's name erased and typed again), then F10: the
# closing lines, and the same files as the golden run on Linux.
scenario_build() {
  CASE="F10"
  start
  form_is_drawn || return
  local i
  for i in 1 2 3 4 5; do tm send-keys -t e2e BSpace; done
  wait_until "the name erased" row_is 7 " Nom du fichier cible : ........"
  tm send-keys -t e2e -l HISTO
  wait_until "the name typed" row_is 7 " Nom du fichier cible : HISTO..."
  tm send-keys -t e2e F10
  wait_for 30 "histo to end" ended || return
  [ "$(cat "$WORK/rc")" = 0 ] || fail "exit status $(cat "$WORK/rc")"
  wait_until "the prompt" pane_has 'PROMPT$'
  local golden="$SOURCE/testdata/aventure/expected" row=0 line
  while IFS= read -r line || [ -n "$line" ]; do
    row=$((row + 1))
    row_is "$row" "$line" || fail "row $row: want '$line', got '$(pane | sed -n "${row}p")'"
  done <"$golden/screen.txt"
  row_is $((row + 1)) 'PROMPT$' || fail "prompt not right below the closing line"
  cmp -s "$WORK/story/HISTO.HIS" "$golden/HISTO.HIS" || fail "HISTO.HIS differs from the golden one"
  cmp -s "$WORK/story/ETAT.TXT" "$golden/ETAT.TXT" || fail "ETAT.TXT differs from the golden one"
  ls "$WORK/story" | grep -q '^histo-.*\.tmp$' && fail "work files left: $(ls "$WORK/story")"
  terminal_restored
}

# Ctrl-C reaches the console control handler: the console is given back
# with the prompt below the form, and nothing is written. Wine's default
# handler then ends the process with status 0 (Windows: 0xC000013A), so the
# status is not checked.
scenario_ctrl_c() {
  CASE="Ctrl-C"
  start
  form_is_drawn || return
  tm send-keys -t e2e C-c
  wait_for 20 "histo to end" ended || return
  wait_until "the prompt" pane_has 'PROMPT$'
  row_is 19 " <F10>     => Lance la procédure" || fail "form not left in place"
  row_is 20 'PROMPT$' || fail "prompt not right below the form"
  [ "$(ls "$WORK/story")" = "$(ls "$SOURCE/examples/aventure")" ] || fail "files created: $(ls "$WORK/story")"
  terminal_restored
}

builds() { pane | grep -c -- '--- Construction du '; }
builds_are() { [ "$(builds)" = "$1" ] && pane | tail -n +2 | grep -q .; }

# Watch mode (ReadDirectoryChangesW): a build, then one for each source
# created, renamed and removed; the build's own files and a name the filter
# does not select start none; Ctrl-C ends the watch.
scenario_watch() {
  CASE="watch"
  start --surveiller /T
  wait_for 60 "the first build" pane_has ' 0 erreur, création  du fichier HISTO.HIS' || return
  printf '@9\r\nfin\r\n' >"$WORK/story/HIS3.TXT"
  wait_until "a build for the new source" pane_has ' Veuillez consulter le fichier : ETAT.TXT' || return
  wait_until "two builds" builds_are 2
  mv "$WORK/story/HIS3.TXT" "$WORK/story/HIS4.TXT"
  wait_until "a build for the renamed source" builds_are 3
  rm "$WORK/story/HIS4.TXT"
  wait_until "a build for the removed source" builds_are 4
  touch "$WORK/story/HISTO.HIS" "$WORK/story/ETAT.TXT" "$WORK/story/NOTES.TXT"
  sleep 1
  [ "$(builds)" = 4 ] || fail "$(builds) builds: the build's own files or NOTES.TXT started one"
  tm send-keys -t e2e C-c
  wait_for 20 "the watch to end" ended || return
  [ "$(cat "$WORK/rc")" = 0 ] || fail "exit status $(cat "$WORK/rc")"
  ls "$WORK/story" | grep -q '^histo-.*\.tmp$' && fail "work files left: $(ls "$WORK/story")"
}

scenario_quit
scenario_build
scenario_ctrl_c
scenario_watch

if ((failures > 0)); then
  echo "tmux_wine_e2e: $failures failure(s)"
  exit 1
fi
echo "tmux_wine_e2e: all scenarios passed"

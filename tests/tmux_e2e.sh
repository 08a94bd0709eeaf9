#!/usr/bin/env bash
# histo in a real terminal: a detached tmux session of 80x25, driven with
# keys as a person would press them, the pane read back to see what shows.
# Usage: tmux_e2e.sh path/to/histo    Exit 77 (skipped) when tmux is missing.
set -u

HISTO=${1:?usage: tmux_e2e.sh path/to/histo}
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed (Debian package: tmux)"
  exit 77
fi
HISTO=$(readlink -f "$HISTO")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/histo-e2e.XXXXXX")
CASE=setup
failures=0

# A server of its own, and the helpers that drive it.
. "$(dirname "$0")/tmux_lib.sh"
start_tmux_server

# A small story: two cards in code page 437 ("Début", "êtes").
mkdir "$WORK/story"
printf '@1 / D\202but\r\nVous \210tes dans une salle.\r\n#Aller au nord@2\r\n@2\r\nUn long couloir.\r\n#Revenir@1\r\n' \
  >"$WORK/story/HIS1.TXT"

# Starts histo in a fresh session. When it ends, its status and the
# terminal's modes are saved and "PROMPT$" is written where the shell's
# prompt would come. Like an interactive shell, the wrapper outlives Ctrl-C.
start() {
  local term=$1 rows=${2:-25}
  rm -f "$WORK/rc" "$WORK/stty" "$WORK/story/HISTO.HIS" "$WORK/story/ETAT.TXT" "$WORK/pid"
  tm kill-session -t e2e >/dev/null 2>&1
  tm new-session -d -s e2e -x 80 -y "$rows" -c "$WORK/story" \
    "trap : INT; ulimit -c 0; sh -c 'echo \$\$ >\"\$1\"; exec env TERM=$term \"\$0\"' '$HISTO' '$WORK/pid'; echo \$? >'$WORK/rc.tmp'; stty -a >'$WORK/stty'; mv '$WORK/rc.tmp' '$WORK/rc'; echo 'PROMPT\$'; exec sleep 3600"
}

# Keys, by name, as the terminal of each style sends them: "tmux" lets tmux
# encode them, the others send the bytes of that terminal.
key() {
  local name=$1 hex=
  case "$STYLE:$name" in
    tmux:*) tm send-keys -t e2e "$name"; return ;;
    xterm:Down) hex="1b 4f 42" ;;           # application cursor mode
    xterm:Up) hex="1b 5b 31 3b 35 41" ;;    # Ctrl-Up: modifier ignored
    xterm:F10) hex="1b 5b 32 31 3b 32 7e" ;; # Shift-F10
    linux:Down) hex="1b 5b 42" ;;
    linux:Up) hex="1b 5b 41" ;;
    linux:F10) hex="1b 5b 32 31 7e" ;;
    linux:F1) hex="1b 5b 5b 41" ;;
    rxvt:Down) hex="1b 4f 62" ;;            # Ctrl-Down
    rxvt:Up) hex="1b 5b 61" ;;              # Shift-Up
    rxvt:F10) hex="1b 5b 32 31 7e" ;;
    rxvt:BSpace) hex="08" ;;
    *:Enter) hex="0d" ;;
    *:BSpace) hex="7f" ;;
    *:Escape) hex="1b" ;;
    *:F1) hex="1b 4f 50" ;;
    *) echo "no bytes for $name" >&2; exit 2 ;;
  esac
  # shellcheck disable=SC2086
  tm send-keys -t e2e -H $hex
}

form_is_drawn() {
  wait_until "the form" pane_has " <F10>     => Lance la procédure" || return 1
  form_rows_are_right
}

scenario_quit() {
  CASE="$STYLE TERM=$TERM_VALUE quit"
  start "$TERM_VALUE"
  form_is_drawn || return
  key Enter
  wait_until "Enter to field 2" cursor_is 47,8
  key Down
  wait_until "Down to field 3" cursor_is 48,10
  wait_until "fill of field 3" row_is 11 "$LETTER_ROW ."
  key Up
  wait_until "Up to field 2" cursor_is 47,8
  key Down
  wait_until "Down to field 3 again" cursor_is 48,10
  tm send-keys -t e2e -l a
  wait_until "the letter typed" row_is 11 "$LETTER_ROW a"
  wait_until "cursor after the letter" cursor_is 49,10
  key BSpace
  wait_until "the letter erased" row_is 11 "$LETTER_ROW ."
  wait_until "cursor back" cursor_is 48,10
  if [ "$STYLE" = linux ]; then
    key F1  # an extended key without meaning: beeps, stays on the field
    sleep 0.1
    cursor_is 48,10 || fail "F1 moved the cursor"
  fi
  key Escape
  wait_until "histo to end" ended || return
  [ "$(cat "$WORK/rc")" = 0 ] || fail "exit status $(cat "$WORK/rc")"
  wait_until "prompt on the blank screen's top row" row_is 1 'PROMPT$'
  [ "$(pane | grep -c .)" = 1 ] || fail "screen not left blank"
  [ "$(ls "$WORK/story")" = HIS1.TXT ] || fail "files created: $(ls "$WORK/story")"
  terminal_restored
}

scenario_build() {
  CASE="$STYLE TERM=$TERM_VALUE F10"
  start "$TERM_VALUE"
  form_is_drawn || return
  key F10
  wait_until "histo to end" ended || return
  [ "$(cat "$WORK/rc")" = 0 ] || fail "exit status $(cat "$WORK/rc")"
  wait_until "the prompt" pane_has 'PROMPT$'
  row_is 1 "Tri 1" || fail "row 1"
  row_is 2 "       1" || fail "row 2"
  row_is 3 "Tri 2" || fail "row 3"
  row_is 4 "       2" || fail "row 4"
  row_is 5 " 0 erreur, création  du fichier HISTO.HIS" || fail "closing line"
  row_is 6 'PROMPT$' || fail "prompt not right below the closing line"
  [ -s "$WORK/story/HISTO.HIS" ] || fail "HISTO.HIS not built"
  [ -s "$WORK/story/ETAT.TXT" ] || fail "ETAT.TXT not written"
  ls "$WORK/story" | grep -q TMP && fail "work files left: $(ls "$WORK/story")"
  terminal_restored
}

# The signals that end histo give the terminal back, the prompt below the
# form.
scenario_signal() {
  local how=$1 status=$2
  CASE="signal $how"
  start screen
  form_is_drawn || return
  case "$how" in
    C-c | 'C-\') tm send-keys -t e2e "$how" ;;
    *)
      kill -s "$how" "$(cat "$WORK/pid")"
      ;;
  esac
  wait_until "histo to end" ended || return
  [ "$(cat "$WORK/rc")" = "$status" ] || fail "exit status $(cat "$WORK/rc"), expected $status"
  wait_until "the prompt" pane_has 'PROMPT$'
  # The form stays; the shell's report of the signal, then its prompt,
  # come below it.
  row_is 19 " <F10>     => Lance la procédure" || fail "form not left in place"
  [ -n "$(pane | sed -n 20p)" ] || fail "shell lines not right below the form"
  ls "$WORK/story" | grep -q -v HIS1.TXT && fail "files created"
  terminal_restored
}

# A terminal shorter than the form: the cursor's row stays in sight, and a
# resize repaints.
scenario_small() {
  CASE="small terminal"
  start screen 24
  form_is_drawn || return
  tm resize-window -t e2e -x 80 -y 10
  wait_until "the rows that fit" row_is 9 " Filtre des noms de fichiers sources : HIS*.TXT"
  wait_until "cursor kept" cursor_is 29,6
  key Enter
  key Down  # field 3, on row 11: below the terminal
  wait_until "the form shifted up one row" row_is 10 "$LETTER_ROW ."
  wait_until "cursor on the last row" cursor_is 48,9
  tm resize-window -t e2e -x 80 -y 25
  wait_until "the whole form again" row_is 19 " <F10>     => Lance la procédure"
  wait_until "cursor on field 3" cursor_is 48,10
  key Escape
  wait_until "histo to end" ended
}

# A fresh session running an interactive shell with job control, its
# prompt "PROMPT$".
shell_session() {
  tm kill-session -t e2e >/dev/null 2>&1
  tm new-session -d -s e2e -x 80 -y 25 -c "$WORK/story" "env PS1='PROMPT\$ ' bash --norc --noprofile -i"
  wait_until "the shell" pane_has 'PROMPT$'
}

# Ctrl-Z in a shell with job control, then fg: the form comes back whole.
scenario_suspend() {
  CASE="suspend"
  rm -f "$WORK/rc"
  shell_session || return
  tm send-keys -t e2e -l "'$HISTO'"
  tm send-keys -t e2e Enter
  form_is_drawn || return
  key Enter
  wait_until "field 2" cursor_is 47,8
  tm send-keys -t e2e C-z
  wait_until "the job stopped" pane_has 'Stopped'
  tm send-keys -t e2e -l "stty -a >'$WORK/stty'; fg"
  tm send-keys -t e2e Enter
  wait_until "the form repainted" row_is 19 " <F10>     => Lance la procédure"
  wait_until "cursor back on field 2" cursor_is 47,8
  row_is 1 "" || fail "shell lines left over the form"
  terminal_restored
  key Escape
  wait_until "the shell again" row_is 1 'PROMPT$'
}

# Standard output redirected at an interactive shell: the keys still come
# from the terminal and the form is drawn on it; the file gets the last
# screen in UTF-8, and no byte of a key sequence is left for the shell.
scenario_redirected() {
  CASE="stdout redirected"
  rm -f "$WORK/story/CONTE.HIS" "$WORK/story/ETAT.TXT" "$WORK/story/ecran.txt" "$WORK/stty"
  shell_session || return
  tm send-keys -t e2e -l "'$HISTO' /T > ecran.txt"
  tm send-keys -t e2e Enter
  form_is_drawn || return
  local i
  for i in 1 2 3 4 5; do key BSpace; done
  tm send-keys -t e2e -l CONTE
  wait_until "the name typed" row_is 7 " Nom du fichier cible : CONTE..."
  key F10
  wait_until "the closing line" row_is 1 " 0 erreur, création  du fichier CONTE.HIS"
  wait_until "the prompt right below" row_is 2 'PROMPT$'
  sleep 0.2
  row_is 2 'PROMPT$' || fail "bytes left for the shell: $(pane | sed -n 2p)"
  tm send-keys -t e2e -l "echo "status=\$?"; stty -a >'$WORK/stty'"
  tm send-keys -t e2e Enter
  wait_until "the status" pane_has 'status=0'
  pane_has 'command not found' && fail "the shell got a key sequence"
  printf ' 0 erreur, cr\303\251ation  du fichier CONTE.HIS\n' >"$WORK/want"
  cmp -s "$WORK/want" "$WORK/story/ecran.txt" || fail "ecran.txt: $(od -c "$WORK/story/ecran.txt" | head -5)"
  [ -s "$WORK/story/CONTE.HIS" ] || fail "CONTE.HIS not built"
  wait_until "stty -a" test -s "$WORK/stty"
  terminal_restored
  rm -f "$WORK/story/CONTE.HIS" "$WORK/story/ecran.txt" "$WORK/want"
}

# The traced sort of 5000 cards shows about 5000 pass counters: the terminal
# gets a frame at most every 40 ms, not one per pass (some 130 KB).
scenario_flood() {
  CASE="flood"
  mkdir -p "$WORK/big"
  local n
  for ((n = 5000; n >= 1; n--)); do
    printf '@%d\r\ntexte\r\n#suite@%d\r\n' "$n" $((n > 1 ? n - 1 : 5000))
  done >"$WORK/big/HIS1.TXT"
  rm -f "$WORK/rc" "$WORK/flood.out"
  tm kill-session -t e2e >/dev/null 2>&1
  tm new-session -d -s e2e -x 80 -y 25 -c "$WORK/big" \
    "'$HISTO'; echo \$? >'$WORK/rc.tmp'; mv '$WORK/rc.tmp' '$WORK/rc'; exec sleep 3600"
  form_is_drawn || return
  tm pipe-pane -t e2e -o "cat >'$WORK/flood.out'"
  key F10
  wait_until "histo to end" ended || return
  wait_until "the closing line" row_is 5 " 0 erreur, création  du fichier HISTO.HIS"
  row_is 1 "Tri 1" || fail "row 1"
  local bytes
  bytes=$(wc -c <"$WORK/flood.out")
  echo "flood: $bytes bytes sent to the terminal during the build"
  ((bytes < 50000)) || fail "$bytes bytes sent during the sort"
}

for run in "tmux screen" "tmux tmux-256color" "xterm xterm" "tmux xterm-256color" "linux linux" "rxvt rxvt"; do
  read -r STYLE TERM_VALUE <<<"$run"
  scenario_quit
  scenario_build
done
STYLE=tmux
scenario_signal C-c 130
scenario_signal 'C-\' 131
scenario_signal TERM 143
scenario_signal HUP 129
scenario_small
scenario_suspend
scenario_redirected
scenario_flood

if ((failures > 0)); then
  echo "tmux_e2e: $failures failure(s)"
  exit 1
fi
echo "tmux_e2e: all scenarios passed"

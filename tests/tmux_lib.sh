# What the terminal tests share: a tmux server of their own, its socket in
# the scratch directory $WORK, and the helpers that drive a session named
# e2e and read its pane back. Sourced by tmux_e2e.sh and tmux_wine_e2e.sh,
# which set WORK, CASE and failures first.

tm() { tmux -S "$WORK/tmux" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
# A session that stays, so that killing a case's session never empties the
# server: an empty server exits, and a new session started while it does so
# fails ("server exited unexpectedly").
start_tmux_server() {
  trap cleanup EXIT
  tm new-session -d -s keep -x 80 -y 25 'exec sleep 3600'
}

pane() { tm capture-pane -p -t e2e; }
cursor() { tm display-message -p -t e2e '#{cursor_x},#{cursor_y}'; }
fail() {
  echo "FAIL [$CASE]: $*"
  echo "--- pane (cursor $(cursor 2>/dev/null)):"
  pane 2>/dev/null | cat -n
  echo "---"
  failures=$((failures + 1))
}

# Polls a condition for up to $1 seconds instead of sleeping fixed times:
# wait_for SECONDS WHAT COMMAND...
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      fail "timed out waiting for: $what"
      return 1
    fi
    sleep 0.05
  done
}
# The same for up to 10 seconds: wait_until WHAT COMMAND...
wait_until() { wait_for 10 "$@"; }
pane_has() { pane | grep -qF -- "$1"; }
row_is() { [ "$(pane | sed -n "$1p")" = "$2" ]; }
cursor_is() { [ "$(cursor)" = "$1" ]; }
ended() { [ -s "$WORK/rc" ]; }

# The form as it first shows: its rows, and the cursor on field 1, right
# after «HISTO» (column 30, row 7). The caller has waited for it to be drawn.
LETTER_ROW=" Lettre de la première fiche (si il y a lieu) :"
form_rows_are_right() {
  row_is 2 "      Création de fichiers d'histoires" || fail "title row"
  row_is 3 "      Version 0.91" || fail "version row"
  row_is 7 " Nom du fichier cible : HISTO..." || fail "field 1 with its fill"
  row_is 11 "$LETTER_ROW" || fail "letter row"
  row_is 12 " Nombre adresse de la première fiche : 1" || fail "number row"
  row_is 14 " Nom du fichier d'état : ETAT.TXT" || fail "state file row"
  wait_until "cursor on field 1" cursor_is 29,6
}

# The modes the program found are back ("stty -a" saved in $WORK/stty).
terminal_restored() {
  grep -qE '(^| )icanon( |;|$)' "$WORK/stty" || fail "icanon not restored: $(head -c 400 "$WORK/stty")"
  grep -qE '(^| )echo( |;|$)' "$WORK/stty" || fail "echo not restored"
}

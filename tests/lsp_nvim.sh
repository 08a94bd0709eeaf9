#!/bin/sh
# Runs tests/lsp_nvim.lua in a headless neovim on a scratch copy of
# examples/aventure with one more source that has two errors and one with a
# name the dictionary does not know. Skipped (77)
# without neovim.
# Usage: tests/lsp_nvim.sh HISTO_LSP SOURCE_DIR
set -eu
command -v nvim >/dev/null 2>&1 || { echo "nvim missing: skipped"; exit 77; }
lsp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/aventure/* "$work"/
printf '@20 / Perdue\r\nPersonne ne vient ici.\r\n#Vers nulle part@99\r\n' > "$work/HIS3.TXT"
printf '@30 / Zorglub\r\nZorglub arrive.\r\n#Retour@1\r\n' > "$work/HIS4.TXT"
HISTO_LSP=$lsp HISTO_STORY=$work timeout 60 nvim --headless -u NONE -i NONE -n \
  -c "luafile $root/tests/lsp_nvim.lua" </dev/null

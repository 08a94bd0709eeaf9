#!/bin/sh
# The vim/neovim plugin of editors/vim, taken from 'packpath' as a package
# manager would, in a headless neovim that reads no user configuration:
# tests/vim_plugin.lua on a scratch copy of examples/aventure, then a run
# without histo-lsp, which must say so in one line. Skipped (77) without
# neovim.
# Usage: tests/vim_plugin.sh HISTO_LSP SOURCE_DIR
set -eu
command -v nvim >/dev/null 2>&1 || { echo "nvim missing: skipped"; exit 77; }
lsp=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pack/histo/start" "$work/story" "$work/config" "$work/data" "$work/state"
ln -s "$root/editors/vim" "$work/pack/histo/start/histo"
cp "$root"/examples/aventure/* "$work/story/"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
nvim_run() {
  timeout 60 nvim --headless -u NORC -i NONE -n --cmd "set packpath^=$work" --cmd 'set noswapfile noshowmode shortmess+=c' "$@" </dev/null
}
cd "$work/story"
HISTO_LSP=$lsp HISTO_STORY=$work/story nvim_run -c "luafile $root/tests/vim_plugin.lua"

# No histo-lsp: one clear line, no Lua traceback.
nvim_run --cmd "let g:histo_lsp_cmd = '$work/histo-lsp-absent'" HIS1.TXT -c 'sleep 100m' \
  -c "lua io.stdout:write(vim.fn.execute('messages'))" -c 'qall!' >"$work/out" 2>"$work/err"
out=$(cat "$work/out" "$work/err")
case "$out" in
  *traceback*|*E5108*|*rror*) echo "vim_plugin: without histo-lsp: $out" >&2; exit 1 ;;
esac
[ "$(grep -c 'histo-lsp-absent introuvable' "$work/out")" -eq 1 ] ||
  { echo "vim_plugin: without histo-lsp, not told in one line: $out" >&2; exit 1; }
echo "vim_plugin: ok"

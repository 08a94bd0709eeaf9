" histo's sources: a line that begins with "#" is a call, not a comment, so
" Enter or "o" after one never starts the new line with "#".
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal comments= commentstring= formatoptions-=c formatoptions-=r formatoptions-=o formatoptions-=t
let b:undo_ftplugin = 'setlocal comments< commentstring< formatoptions<'

" neovim: the language server histo-lsp (lua/histo.lua).
if has('nvim-0.7')
  lua require('histo').attach(vim.api.nvim_get_current_buf())
endif

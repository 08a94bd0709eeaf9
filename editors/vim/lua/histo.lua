-- histo-lsp for neovim 0.7 and later: one server per story folder, started
-- when a source opens, with the keys that neovim does not map itself.
-- Settings: g:histo_lsp_cmd (the program, a name or a list with its
-- arguments; default "histo-lsp") and g:histo_filtre (the sources' filter).
local M = {}

local clients = {}  -- on 0.7: the client of each story folder
local told = false  -- the missing program is told once

local function command()
  local cmd = vim.g.histo_lsp_cmd or 'histo-lsp'
  if type(cmd) == 'string' then cmd = { cmd } end
  return cmd
end

local function map(bufnr, lhs, rhs, desc)
  vim.api.nvim_buf_set_keymap(bufnr, 'n', lhs, '<Cmd>lua vim.lsp.buf.' .. rhs .. '()<CR>',
                              { noremap = true, silent = true, desc = desc })
end

-- What neovim sets or maps itself on attach from one version on, set here
-- for the earlier ones.
local function on_attach(_, bufnr)
  vim.bo[bufnr].omnifunc = 'v:lua.vim.lsp.omnifunc'
  map(bufnr, 'gd', 'definition', 'histo : aller à la fiche')
  if vim.fn.has('nvim-0.10') == 0 then map(bufnr, 'K', 'hover', 'histo : la fiche et ses appels') end
  if vim.fn.has('nvim-0.11') == 0 then
    map(bufnr, 'grn', 'rename', 'histo : renommer la fiche')
    map(bufnr, 'gra', 'code_action', 'histo : corriger')
    map(bufnr, 'grr', 'references', 'histo : les appels de la fiche')
  end
end

function M.attach(bufnr)
  local cmd = command()
  if vim.fn.executable(cmd[1]) ~= 1 then
    if not told then
      told = true
      vim.schedule(function()
        vim.notify('histo : ' .. cmd[1] .. ' introuvable (g:histo_lsp_cmd ou le PATH) ; pas de constats en direct.',
                   vim.log.levels.WARN)
      end)
    end
    return
  end
  local name = vim.api.nvim_buf_get_name(bufnr)
  local root = vim.fn.fnamemodify(name ~= '' and name or vim.fn.getcwd() .. '/x', ':p:h')
  local config = {
    name = 'histo',
    cmd = cmd,
    root_dir = root,
    init_options = { histo = { filtre = vim.g.histo_filtre or 'HIS*.TXT' } },
    on_attach = on_attach,
  }
  if vim.fn.has('nvim-0.8') == 1 then
    vim.lsp.start(config, { bufnr = bufnr })
    return
  end
  -- A client still starting is not yet active, but it is one.
  if not (clients[root] and vim.lsp.get_client_by_id(clients[root])) then clients[root] = vim.lsp.start_client(config) end
  if clients[root] then vim.lsp.buf_attach_client(bufnr, clients[root]) end
end

return M

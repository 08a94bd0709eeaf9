-- Neovim's own LSP client on histo-lsp: opens a story, waits for the
-- findings, jumps to a definition and checks where the cursor lands; then
-- shows a spelling mark and applies the fix that adds the word to histo.dic.
-- HISTO_LSP names the server, HISTO_STORY a scratch copy of a story.
local lsp_binary = os.getenv('HISTO_LSP')
local story = os.getenv('HISTO_STORY')

local function fail(message)
  io.stderr:write('lsp_nvim: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local function check(condition, message)
  if not condition then fail(message) end
end

vim.o.fileencodings = 'cp437'
vim.o.fileformats = 'dos,unix'
vim.o.swapfile = false
vim.cmd('cd ' .. vim.fn.fnameescape(story))

local client_id = vim.lsp.start_client({
  name = 'histo',
  cmd = { lsp_binary },
  root_dir = story,
  -- The spelling alone: the example's typography is not the point here.
  init_options = { relecture = 'orthographe' },
  on_exit = function(code) if code ~= 0 then io.stderr:write('histo-lsp ended with ' .. code .. '\n') end end,
})
check(client_id ~= nil, 'histo-lsp did not start')

local function open(name)
  vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/' .. name))
  vim.lsp.buf_attach_client(0, client_id)
  return vim.api.nvim_get_current_buf()
end

-- HIS3.TXT: card 20 that nothing calls, and a call to card 99 that does not exist.
local his3 = open('HIS3.TXT')
check(vim.bo.fileencoding == 'cp437' and vim.bo.fileformat == 'dos', 'HIS3.TXT not read as code page 437 with CR LF')
check(vim.wait(10000, function() return #vim.diagnostic.get(his3) >= 2 end, 20), 'no diagnostics for HIS3.TXT')
local found = {}
for _, d in ipairs(vim.diagnostic.get(his3)) do
  table.insert(found, string.format('%d:%d:%s:%s', d.lnum, d.col, d.code or '', d.severity))
end
table.sort(found)
local want = { '0:1:fiche-non-appelee:1', '2:17:fiche-appelee-absente:1' }
check(vim.deep_equal(found, want), 'diagnostics: ' .. table.concat(found, ' ') .. ', wanted ' .. table.concat(want, ' '))

-- HIS1.TXT line 5, "#Prendre le sentier du nord@2": to card 2's header, line 7.
open('HIS1.TXT')
local clean = vim.wait(10000, function()
  return #vim.lsp.get_active_clients() > 0 and vim.lsp.buf_is_attached(0, client_id)
end, 20)
check(clean, 'HIS1.TXT not attached')
vim.api.nvim_win_set_cursor(0, { 5, 28 })
check(vim.api.nvim_get_current_line():sub(29, 29) == '2', 'the cursor is not on the address')
vim.lsp.buf.definition()
local jumped = vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] ~= 5 end, 20)
check(jumped, 'definition did not move the cursor')
local cursor = vim.api.nvim_win_get_cursor(0)
check(cursor[1] == 7 and cursor[2] == 1, string.format('cursor at %d:%d, wanted 7:1', cursor[1], cursor[2]))
check(vim.api.nvim_get_current_line() == '@2 / Le sentier', 'landed on: ' .. vim.api.nvim_get_current_line())
check(#vim.diagnostic.get(0) == 0, 'HIS1.TXT has findings')

-- HIS4.TXT: "Zorglub", a name the dictionary does not know, marked; the
-- code action chosen adds it to histo.dic, saved, and the mark goes.
if vim.fn.filereadable('/usr/share/hunspell/fr_FR.dic') == 1 then
  local his4 = open('HIS4.TXT')
  local function marks()
    local n = 0
    for _, d in ipairs(vim.diagnostic.get(his4)) do
      if d.code == 'orthographe' then n = n + 1 end
    end
    return n
  end
  check(vim.wait(10000, function() return marks() == 2 end, 20), 'spelling marks in HIS4.TXT: ' .. marks())
  local chosen
  vim.ui.select = function(items, _, on_choice)
    for i, item in ipairs(items) do
      if item[2].title:find('Ajouter', 1, true) == 1 then
        chosen = item[2].title
        return on_choice(item, i)
      end
    end
    on_choice(nil, nil)
  end
  vim.api.nvim_win_set_cursor(0, { 2, 2 })
  vim.lsp.buf.code_action()
  check(vim.wait(10000, function() return chosen ~= nil end, 20), 'no «Ajouter» among the code actions')
  check(chosen == 'Ajouter « Zorglub » au dictionnaire du projet', 'chose: ' .. tostring(chosen))
  local dic = story .. '/histo.dic'
  check(vim.wait(10000, function() return vim.fn.bufnr(dic) ~= -1 end, 20), 'histo.dic not edited')
  vim.cmd('wall')
  -- The empty buffer's own line stays after the one inserted.
  local words = (table.concat(vim.fn.readfile(dic), '\n'):gsub('\r', ''):gsub('%s+$', ''))
  check(words == 'Zorglub', 'histo.dic holds: ' .. words)
  check(vim.wait(10000, function() return marks() == 0 end, 20), 'spelling marks stay: ' .. marks())
end

vim.lsp.stop_client(client_id)
vim.wait(5000, function() return vim.lsp.get_client_by_id(client_id) == nil end, 20)
io.stdout:write('lsp_nvim: ok\n')
vim.cmd('qall!')

-- The plugin of editors/vim in neovim: the filetype of the builder's names,
-- the syntax groups at known places, Enter and "o" after a call line, then
-- histo-lsp through the plugin: "gd" to a header and completion through
-- 'omnifunc'. HISTO_LSP names the server, HISTO_STORY a scratch story.
local story = os.getenv('HISTO_STORY')
vim.g.histo_lsp_cmd = os.getenv('HISTO_LSP')

local function fail(message)
  io.stderr:write('vim_plugin: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local function check(condition, message)
  if not condition then fail(message) end
end

-- The filetype of the builder's names, in any case, and of *.histo.
for _, name in ipairs({ 'HIS1.TXT', 'his9.txt', 'notes.histo' }) do
  vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/' .. name))
  check(vim.bo.filetype == 'histo', name .. ' has filetype ' .. vim.bo.filetype)
end
vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/HIS1.TXT'))
check(vim.bo.fileencoding == 'cp437' and vim.bo.fileformat == 'dos', 'HIS1.TXT not read as code page 437 with CR LF')
-- Plain ASCII is written in code page 437; UTF-8 stays UTF-8.
local sources = { ['HIS7.TXT'] = { '@70 / Plain\r\n', 'utf-8' }, ['HIS8.TXT'] = { '@80 / D\xC3\xA9but\r\n', 'utf-8' } }
for name, source in pairs(sources) do
  local f = assert(io.open(story .. '/' .. name, 'wb'))
  f:write(source[1])
  f:close()
  vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/' .. name))
  check(vim.bo.fileencoding == source[2] and vim.bo.fileformat == 'dos' and not vim.bo.modified,
        string.format('%s read as %s %s, modified %s', name, vim.bo.fileencoding, vim.bo.fileformat, vim.bo.modified))
  vim.cmd('bwipeout')
  os.remove(story .. '/' .. name)
end
vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/HIS1.TXT'))

-- The syntax groups at known places of a source.
local lines = {
  '@20 / Perdue',       -- 1
  '#Pas un appel@2',    -- 2: right under the header, text
  'Un texte.',          -- 3
  '# Vers le sentier@2', -- 4: a blank after "#", as a comment leader would have
  '#Mal écrit@A1x',     -- 5
  '@B7? / Mauvaise',    -- 6
}
-- As a user's settings (or the "conf" guess) would have them: "#" a comment
-- leader, continued on Enter and "o"; the plugin's own settings win.
vim.o.comments = ':#'
vim.o.formatoptions = 'croql'
vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/HIS3.TXT'))
check(vim.bo.filetype == 'histo', 'a new HIS3.TXT has filetype ' .. vim.bo.filetype)
check(vim.bo.fileencoding == 'utf-8' and vim.bo.fileformat == 'dos', 'a new HIS3.TXT is not UTF-8 with CR LF')
vim.api.nvim_buf_set_lines(0, 0, -1, false, lines)
local function group(line, col)
  return vim.fn.synIDattr(vim.fn.synID(line, col, 1), 'name')
end
local places = {
  { 1, 1, 'histoHeaderMark' }, { 1, 2, 'histoAddress' }, { 1, 5, 'histoComment' }, { 1, 8, 'histoComment' },
  { 2, 1, 'histoFirstLine' }, { 2, 5, 'histoFirstLine' }, { 3, 2, '' },
  { 4, 1, 'histoCallMark' }, { 4, 3, 'histoLabel' }, { 4, 18, 'histoCallAt' }, { 4, 19, 'histoCallAddress' },
  { 5, 13, 'histoBadAddress' }, { 6, 2, 'histoBadAddress' }, { 6, 8, 'histoComment' },
}
for _, p in ipairs(places) do
  local got = group(p[1], p[2])
  check(got == p[3], string.format('line %d column %d is %s, wanted %s', p[1], p[2], got, p[3]))
end

-- Enter and "o" after a call line start a text line, never "#".
vim.api.nvim_win_set_cursor(0, { 4, 0 })
vim.cmd('execute "normal! A\\<CR>texte 1\\<Esc>"')
vim.api.nvim_win_set_cursor(0, { 4, 0 })
vim.cmd('execute "normal! otexte 2\\<Esc>"')
local after = vim.api.nvim_buf_get_lines(0, 4, 6, false)
check(after[1] == 'texte 2' and after[2] == 'texte 1', 'after a call line: ' .. vim.inspect(after))
vim.cmd('bwipeout!')

-- histo-lsp, started by the plugin: "gd" on "@2" of a call lands on card 2's header.
vim.cmd('edit ' .. vim.fn.fnameescape(story .. '/HIS1.TXT'))
check(vim.wait(10000, function() return #vim.lsp.buf_get_clients(0) > 0 end, 20), 'histo-lsp not attached')
check(vim.bo.omnifunc == 'v:lua.vim.lsp.omnifunc', "'omnifunc' is " .. vim.bo.omnifunc)
vim.api.nvim_win_set_cursor(0, { 5, 28 })
check(vim.api.nvim_get_current_line():sub(29, 29) == '2', 'the cursor is not on the address')
vim.cmd('normal gd')
check(vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] ~= 5 end, 20), 'gd did not move the cursor')
check(vim.api.nvim_get_current_line() == '@2 / Le sentier', 'gd landed on: ' .. vim.api.nvim_get_current_line())
check(vim.fn.maparg('K', 'n') ~= '' or vim.fn.has('nvim-0.10') == 1, 'K is not mapped')

-- Completion through 'omnifunc' after "@" of a new call line: the cards,
-- shown by neovim's own popup once the server answers.
vim.api.nvim_buf_set_lines(0, -1, -1, false, { '', '#Aller' })
vim.api.nvim_win_set_cursor(0, { vim.api.nvim_buf_line_count(0), 0 })
local timer = vim.loop.new_timer()
local waited = 0
timer:start(100, 100, vim.schedule_wrap(function()
  waited = waited + 1
  local items = vim.fn.complete_info({ 'items' }).items
  if items and #items > 0 then
    timer:stop()
    local words = {}
    for _, item in ipairs(items) do words[item.word] = true end
    if not (words['1'] and words['13']) then fail('completion gave ' .. vim.inspect(words)) end
    vim.cmd('qall!')
  elseif waited > 100 then
    timer:stop()
    fail('no completion in mode ' .. vim.fn.mode())
  end
end))
vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes('A@<C-x><C-o>', true, false, true), 'n', false)

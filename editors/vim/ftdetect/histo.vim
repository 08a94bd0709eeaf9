" histo's sources: the builder's default filter HIS*.TXT (in any case, as
" the filter matches names) and *.histo. They are read as UTF-8 when they
" hold UTF-8, else as code page 437, with CR LF lines; a new one, or one in
" plain ASCII, is written in code page 437 with CR LF, as the builder reads
" them.
function! s:HistoReadPre() abort
  let b:histo_saved_encodings = [&fileencodings, &fileformats]
  set fileencodings=utf-8,cp437 fileformats=dos,unix
endfunction
function! s:HistoReadPost() abort
  if exists('b:histo_saved_encodings')
    let [&fileencodings, &fileformats] = b:histo_saved_encodings
    unlet b:histo_saved_encodings
  endif
  " Plain ASCII reads as UTF-8 too: the letters typed in it are written in
  " code page 437, as the builder reads them.
  if &l:fileencoding ==# 'utf-8' && search('[^\x00-\x7f]', 'nw') == 0
    setlocal fileencoding=cp437 nomodified
  endif
endfunction
augroup histo_ftdetect
  autocmd!
  autocmd BufReadPre [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo call s:HistoReadPre()
  autocmd BufReadPost [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo call s:HistoReadPost()
  autocmd BufNewFile [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo setlocal fileencoding=cp437 fileformat=dos
  " Set, not setfiletype: an earlier guess (conf, text) must not stand.
  autocmd BufRead,BufNewFile [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo set filetype=histo
augroup END

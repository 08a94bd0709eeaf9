" histo's sources: the builder's default filter HIS*.TXT (in any case, as
" the filter matches names) and *.histo. They are read as UTF-8 when they
" hold UTF-8, else as code page 437, each kept as it is; a new one is
" written in UTF-8 with CR LF lines, which the builder reads whatever the
" letters typed in it (a file of plain ASCII with LF lines alone would be
" read as code page 437, one line long).
function! s:HistoReadPre() abort
  let b:histo_saved_encodings = [&fileencodings, &fileformats]
  set fileencodings=utf-8,cp437 fileformats=dos,unix
endfunction
function! s:HistoReadPost() abort
  if exists('b:histo_saved_encodings')
    let [&fileencodings, &fileformats] = b:histo_saved_encodings
    unlet b:histo_saved_encodings
  endif
endfunction
augroup histo_ftdetect
  autocmd!
  autocmd BufReadPre [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo call s:HistoReadPre()
  autocmd BufReadPost [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo call s:HistoReadPost()
  autocmd BufNewFile [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo setlocal fileencoding=utf-8 fileformat=dos
  " Set, not setfiletype: an earlier guess (conf, text) must not stand.
  autocmd BufRead,BufNewFile [Hh][Ii][Ss]*.[Tt][Xx][Tt],*.histo set filetype=histo
augroup END

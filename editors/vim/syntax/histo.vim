" histo's sources: cards ("@address / comment" headers), their text, and
" call lines ("#label@address").
if exists('b:current_syntax')
  finish
endif

" The line right under a header is text, whatever it begins with.
syntax match histoFirstLine "^.*$" contained
" A header: "@", the address (a letter or none, then a number in decimal,
" or "$" and hexadecimal; blanks ignored), then "/" and the comment.
syntax match histoHeader "^@.*$" contains=histoHeaderMark nextgroup=histoFirstLine skipnl
syntax match histoHeaderMark "^@" contained nextgroup=histoBadAddress,histoAddress
" A call line: "#", its label, "@" and the called address.
syntax match histoCall "^#.*$" contains=histoCallMark
syntax match histoCallMark "^#" contained nextgroup=histoLabel,histoCallAt
syntax match histoLabel "[^@]\+" contained nextgroup=histoCallAt
syntax match histoCallAt "@" contained nextgroup=histoBadAddress,histoCallAddress
" Defined first: where an address that conforms matches from the same place, it wins.
syntax match histoBadAddress "[^/]\+" contained nextgroup=histoComment
syntax match histoAddress "\s*\%([^0-9 /]\s*\)\=-\=[0-9 ]*[0-9][0-9 ]*\ze\%(/\|$\)" contained nextgroup=histoComment
syntax match histoAddress "\s*[^0-9 /]\=\s*\$[0-9A-Fa-f ]\+\ze\%(/\|$\)" contained nextgroup=histoComment
syntax match histoCallAddress "\s*\%([^0-9 ]\s*\)\=-\=[1-9][0-9 ]*$" contained
syntax match histoCallAddress "\s*[^0-9 ]\s*-\=[0-9][0-9 ]*$" contained
syntax match histoCallAddress "\s*[^0-9 ]\=\s*\$[0-9A-Fa-f ]\+$" contained
syntax match histoComment "/.*$" contained

highlight default link histoHeader Title
highlight default link histoHeaderMark Title
highlight default link histoAddress Identifier
highlight default link histoComment Comment
highlight default link histoCall Statement
highlight default link histoCallMark Statement
highlight default link histoLabel String
highlight default link histoCallAt Statement
highlight default link histoCallAddress Identifier
highlight default link histoBadAddress Error
highlight default link histoFirstLine Normal

let b:current_syntax = 'histo'

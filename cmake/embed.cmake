# Writes OUTPUT, a C++ source that defines one std::string_view per file of
# ASSETS (a list of NAME=PATH) holding that file's bytes as a raw string, and
# for each NAME of SCRIPTS another, NAMESha256, holding the SHA-256 of that
# file between two line feeds (the text of the page's <script> element) in
# base64, as a Content-Security-Policy names a script.
# Run as: cmake -DOUTPUT=... "-DASSETS=a=x;b=y" -DSCRIPTS=b -P embed.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(delimiter "histo_asset")

# The base64 of the bytes that the hex digits `hex` write.
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(result "")
  set(at 0)
  while(at LESS length)
    # Three bytes (six digits) give four characters; a last group of one or
    # two bytes gives two or three, then "=" padding.
    string(SUBSTRING "${hex}" ${at} 6 group)
    string(LENGTH "${group}" digits)
    set(padded "${group}000000")
    string(SUBSTRING "${padded}" 0 6 padded)
    math(EXPR value "0x${padded}")
    math(EXPR characters "(${digits} * 4 + 5) / 6")
    foreach(shift 18 12 6 0)
      if(characters GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 character)
        string(APPEND result "${character}")
        math(EXPR characters "${characters} - 1")
      else()
        string(APPEND result "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(body "// Written by cmake/embed.cmake from the files it names.\n#include <string_view>\n\nnamespace histo {\n")
foreach(asset ${ASSETS})
  string(REGEX REPLACE "=.*" "" name "${asset}")
  string(REGEX REPLACE "^[^=]*=" "" path "${asset}")
  file(READ "${path}" content)
  # A checkout with CR LF lines: the compiler reads a raw string's line ends
  # as LF, and the hash must be of the text the page holds.
  string(REPLACE "\r\n" "\n" content "${content}")
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the raw string delimiter ${delimiter}")
  endif()
  string(APPEND body "extern const std::string_view ${name};\n"
         "const std::string_view ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
  if(name IN_LIST SCRIPTS)
    string(SHA256 digest "\n${content}\n")
    hex_to_base64("${digest}" hash)
    string(APPEND body "extern const std::string_view ${name}Sha256;\n"
           "const std::string_view ${name}Sha256 = \"${hash}\";\n")
  endif()
endforeach()
string(APPEND body "\n}  // namespace histo\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

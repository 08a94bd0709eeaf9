# Writes OUTPUT, a C++ source that defines one std::string_view per file of
# ASSETS (a list of NAME=PATH) holding that file's bytes as a raw string.
# Run as: cmake -DOUTPUT=... "-DASSETS=a=x;b=y" -P embed.cmake
set(delimiter "histo_asset")
set(body "// Written by cmake/embed.cmake from the files it names.\n#include <string_view>\n\nnamespace histo {\n")
foreach(asset ${ASSETS})
  string(REGEX REPLACE "=.*" "" name "${asset}")
  string(REGEX REPLACE "^[^=]*=" "" path "${asset}")
  file(READ "${path}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} holds the raw string delimiter ${delimiter}")
  endif()
  string(APPEND body "extern const std::string_view ${name};\n"
         "const std::string_view ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
string(APPEND body "\n}  // namespace histo\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

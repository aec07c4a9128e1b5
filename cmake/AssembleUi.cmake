# cmake/AssembleUi.cmake - joins the interface document into one file.
#
#   cmake -DUI_DIR=<resources/ui> -DOUT=<index.html> -P cmake/AssembleUi.cmake
#
# The CSS of the manifest is inlined into one <style>; its scripts are joined,
# in manifest order and each after the files it imports, into one module
# script with their one-line import lines and export keywords dropped (all
# names then share one scope, so a clash fails to parse). The Content-Security-Policy gets the script's SHA-256.
# Nothing is fetched; the output needs nothing beside itself.
cmake_minimum_required(VERSION 3.25)
if(NOT UI_DIR OR NOT OUT)
  message(FATAL_ERROR "AssembleUi: UI_DIR and OUT are required")
endif()

file(READ "${UI_DIR}/manifest.txt" manifest)
# Semicolons would split lines into CMake list items: no path holds one.
string(REPLACE ";" "," manifest "${manifest}")
string(REPLACE "\n" ";" manifest_lines "${manifest}")
set(style "")
set(script "")
set(included "")

# Appends one manifest part. A script's one-line imports of files not yet
# joined are joined first, so a new language is its file and one import line.
function(qv_add_part part)
  if(part IN_LIST included)
    return()
  endif()
  if(NOT EXISTS "${UI_DIR}/${part}")
    message(FATAL_ERROR "AssembleUi: ${part} is in the manifest but does not exist")
  endif()
  list(APPEND included "${part}")
  set(included "${included}" PARENT_SCOPE)
  file(READ "${UI_DIR}/${part}" text)
  if(part MATCHES "\\.css$")
    string(APPEND style "/* ${part} */\n${text}\n")
    set(style "${style}" PARENT_SCOPE)
    return()
  elseif(NOT part MATCHES "\\.js$")
    message(FATAL_ERROR "AssembleUi: ${part} is neither CSS nor a script")
  endif()
  set(text "\n${text}")
  get_filename_component(dir "${part}" DIRECTORY)
  # Without the closing semicolon: the matches form a CMake list.
  string(REGEX MATCHALL "\nimport [^\n;]* from '[^'\n;]*'" imports "${text}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE ".* from '([^']*)'" "\\1" target "${line}")
    if(dir)
      set(target "${dir}/${target}")
    endif()
    # "a/b/../c.js" and "a/./c.js" to "a/c.js", within resources/ui.
    get_filename_component(target "/${target}" ABSOLUTE BASE_DIR "/")
    string(SUBSTRING "${target}" 1 -1 target)
    qv_add_part("${target}")
  endforeach()
  set(included "${included}" PARENT_SCOPE)
  set(style "${style}" PARENT_SCOPE)
  string(REGEX REPLACE "\nimport [^\n]* from '[^'\n]*';[ \t]*" "\n" text "${text}")
  string(REGEX REPLACE "\nexport (async function|function|const|let|class)" "\n\\1" text "${text}")
  if(text MATCHES "\n(import|export)[ {]")
    message(FATAL_ERROR "AssembleUi: ${part} has an import or export the joiner cannot drop")
  endif()
  string(APPEND script "// ${part}${text}\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS manifest_lines)
  string(STRIP "${line}" part)
  if(part STREQUAL "" OR part MATCHES "^#")
    continue()
  endif()
  qv_add_part("${part}")
endforeach()

string(TOLOWER "${script}" lowered)
if(lowered MATCHES "</script" OR style MATCHES "</style")
  message(FATAL_ERROR "AssembleUi: a closing tag inside the inlined text")
endif()

# Base64 of the SHA-256 digest, three bytes (six hex digits) at a time.
string(SHA256 digest "${script}")
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(b64 "")
foreach(i RANGE 0 60 6)
  string(SUBSTRING "${digest}" ${i} 6 chunk)
  string(LENGTH "${chunk}" n)
  math(EXPR missing "6 - ${n}")
  string(REPEAT "0" ${missing} zeros)
  math(EXPR value "0x${chunk}${zeros}")
  foreach(shift 18 12 6 0)
    math(EXPR index "(${value} >> ${shift}) & 63")
    string(SUBSTRING "${alphabet}" ${index} 1 c)
    string(APPEND b64 "${c}")
  endforeach()
endforeach()
# 32 bytes: ten full groups and two bytes, so the last character is padding.
string(SUBSTRING "${b64}" 0 43 b64)
string(APPEND b64 "=")

file(READ "${UI_DIR}/index.html" page)
string(REPLACE "@SCRIPT_HASH@" "'sha256-${b64}'" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(FIND "${page}" "@SCRIPT@" at)
string(SUBSTRING "${page}" 0 ${at} head)
math(EXPR rest "${at} + 8")
string(SUBSTRING "${page}" ${rest} -1 tail)
file(WRITE "${OUT}.tmp" "${head}${script}${tail}")
file(RENAME "${OUT}.tmp" "${OUT}")

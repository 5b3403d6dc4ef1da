# Embeds files as constant byte arrays, so that texts and images are compiled in and never read at run time.
#
# tolvex_embed(<output.cpp> NAMESPACE <ns> FILES <symbol>=<path> ...)
# writes a source that defines `extern const std::string_view <ns>::<symbol>` for each file, regenerated
# whenever one of the files changes.
set(TOLVEX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(tolvex_embed output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAMESPACE" "FILES")
  set(paths "")
  foreach(entry IN LISTS arg_FILES)
    string(REGEX REPLACE "^[^=]+=" "" path "${entry}")
    list(APPEND paths "${path}")
  endforeach()
  string(REPLACE ";" "|" encoded "${arg_FILES}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DNAMESPACE=${arg_NAMESPACE} "-DFILES=${encoded}"
            -P ${TOLVEX_EMBED_SCRIPT}
    DEPENDS ${paths} ${TOLVEX_EMBED_SCRIPT}
    COMMENT "Embedding ${arg_NAMESPACE} files"
    VERBATIM)
endfunction()

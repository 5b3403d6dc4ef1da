# tolvex_add_variant(<target> CONFIG <program-config.json[.in]> START_URL <url>
#                    [SHELL_CONFIG <shell-config.json[.in]>])
#
# Builds a program that wraps another site or carries another program configuration. Both documents are
# configured with @TOLVEX_START_URL@ (the url given), @TOLVEX_SITE_HOST@ (its host) and @TOLVEX_ICON_PATH@
# (the icon drawn in this build folder, named by the shell configuration), then compiled in as
# text together with the host itself; only that small generated object differs between variants,
# everything else is the shared library.
set(TOLVEX_DEFAULT_SHELL_CONFIG ${CMAKE_CURRENT_LIST_DIR}/../config/shell.config.json.in)

function(tolvex_add_variant target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CONFIG;START_URL;SHELL_CONFIG" "")
  if(NOT arg_SHELL_CONFIG)
    set(arg_SHELL_CONFIG ${TOLVEX_DEFAULT_SHELL_CONFIG})
  endif()
  if(NOT arg_START_URL MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/:?#]+)")
    message(FATAL_ERROR "tolvex_add_variant(${target}): START_URL '${arg_START_URL}' has no host")
  endif()
  set(TOLVEX_START_URL "${arg_START_URL}")
  set(TOLVEX_SITE_HOST "${CMAKE_MATCH_1}")
  set(TOLVEX_ICON_PATH "${PROJECT_BINARY_DIR}/assets/icon/tolvex-192.png")

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-config)
  configure_file(${arg_CONFIG} ${dir}/welk.config.json @ONLY)
  configure_file(${arg_SHELL_CONFIG} ${dir}/shell.config.json @ONLY)
  file(CONFIGURE OUTPUT ${dir}/site_host.txt CONTENT "${TOLVEX_SITE_HOST}")
  # The shell context carries the document's name and version, as the window title and the version
  # the shell reports; a document without them leaves them empty (start-up then fails on its own).
  file(READ ${dir}/shell.config.json shell_document)
  foreach(member productName version)
    string(JSON value ERROR_VARIABLE missing GET "${shell_document}" package ${member})
    if(missing)
      set(value "")
    endif()
    file(CONFIGURE OUTPUT ${dir}/${member}.txt CONTENT "${value}")
  endforeach()
  tolvex_embed(${dir}/embedded_config.cpp NAMESPACE tolvex::embedded
               FILES program_config_document=${dir}/welk.config.json
                     shell_config_document=${dir}/shell.config.json
                     site_host=${dir}/site_host.txt
                     context_product_name=${dir}/productName.txt
                     context_version=${dir}/version.txt)
  add_executable(${target} ${dir}/embedded_config.cpp)
  # The program's layers use the shell's ports; the GTK and curl layers that serve them come after
  # every layer that calls them, so that the static libraries resolve in one pass.
  target_link_libraries(${target} PRIVATE tolvex_entry tolvex_program tolvex_app tolvex_shell
                                          tolvex_shell_gtk tolvex_shell_curl)
endfunction()

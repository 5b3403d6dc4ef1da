# Warning and sanitizer flags shared by every target of the project.
add_library(tolvex_flags INTERFACE)
target_compile_options(tolvex_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                              -Wno-sign-conversion -Wnon-virtual-dtor)
if(TOLVEX_WARNINGS_AS_ERRORS)
  target_compile_options(tolvex_flags INTERFACE -Werror)
endif()
if(TOLVEX_SANITIZE)
  target_compile_options(tolvex_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(tolvex_flags INTERFACE -fsanitize=address,undefined)
endif()

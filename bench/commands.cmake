# The plain C reference of bench/commands.sh.
enable_language(C)
add_executable(commands_reference ${CMAKE_CURRENT_LIST_DIR}/commands_reference.c)

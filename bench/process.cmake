# Starting a program from a process of 0 and 1 GB (the window over a large
# list): the one process class against the C library's posix_spawn.
add_executable(process_bench ${CMAKE_CURRENT_LIST_DIR}/process_bench.cpp)
target_link_libraries(process_bench PRIVATE ormeau_posix benchmark::benchmark)

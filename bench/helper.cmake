# Loading a list through pkexec and the privileged helper; run inside the
# namespace that bench/helper_bench.sh makes.
add_executable(helper_bench ${CMAKE_CURRENT_LIST_DIR}/helper_bench.cpp)
target_link_libraries(helper_bench PRIVATE ormeau_platform_os ormeau_hosts_writer
                                           benchmark::benchmark)
target_include_directories(helper_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})

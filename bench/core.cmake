# The hosts-file operations of the core against plain reads and writes of the
# same bytes. The files go to the build directory, on the repository's disk,
# so that fsync is measured on a real disk rather than on tmpfs.
add_executable(core_bench ${CMAKE_CURRENT_LIST_DIR}/core_bench.cpp)
target_link_libraries(core_bench PRIVATE ormeau_test_support ormeau_core ormeau_platform_os benchmark::benchmark)
target_compile_definitions(core_bench PRIVATE ORMEAU_BENCH_DIR="${PROJECT_BINARY_DIR}/bench-data")

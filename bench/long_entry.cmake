# The window over a 50 MB list of one line against 50 MB of ordinary lines:
# start-up and a click on the first row (offscreen platform).
add_executable(long_entry_bench ${CMAKE_CURRENT_LIST_DIR}/long_entry_bench.cpp)
target_link_libraries(long_entry_bench PRIVATE ormeau_test_support ormeau_ui benchmark::benchmark)
target_compile_definitions(long_entry_bench PRIVATE ORMEAU_BENCH_DIR="${PROJECT_BINARY_DIR}/bench-data")

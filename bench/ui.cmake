# The main window's edit operations over a list of 100,000 entries, with the
# list control updated and repainted (offscreen platform).
add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
target_link_libraries(ui_bench PRIVATE ormeau_test_support ormeau_ui ormeau_platform_qt ormeau_vhosts
                               benchmark::benchmark)
target_compile_definitions(ui_bench PRIVATE ORMEAU_BENCH_DIR="${PROJECT_BINARY_DIR}/bench-data")

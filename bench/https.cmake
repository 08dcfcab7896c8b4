# The certificates of "Lancer Apache..." with HTTPS: the user's side and the
# root side's checks and writes, for a first click and a click that changes
# nothing, against one certificate made and written at a time.
add_executable(https_bench ${CMAKE_CURRENT_LIST_DIR}/https_bench.cpp)
target_link_libraries(https_bench PRIVATE ormeau_tls ormeau_apache_ssl)
target_compile_definitions(https_bench PRIVATE ORMEAU_BENCH_DIR="${PROJECT_BINARY_DIR}/bench-data")

# The whole click's root side with Debian's apache2, run by bench/site_bench.sh.
add_executable(site_bench ${CMAKE_CURRENT_LIST_DIR}/site_bench.cpp)
target_link_libraries(site_bench PRIVATE ormeau_tls ormeau_privileged_jobs ormeau_content)

# The window's event loop while the click makes the certificates (offscreen).
add_executable(launch_frames_bench ${CMAKE_CURRENT_LIST_DIR}/launch_frames_bench.cpp)
target_link_libraries(launch_frames_bench PRIVATE ormeau_test_support ormeau_launch
                      ormeau_local_https ormeau_platform_qt)
target_compile_definitions(launch_frames_bench PRIVATE
                           ORMEAU_BENCH_DIR="${PROJECT_BINARY_DIR}/bench-data")

# The sites' certificates for 1,000 sites under a limited authority: a
# "Lancer Apache..." that changes nothing, one that brings a new authority,
# and the root side's check.
add_executable(authority_bench ${CMAKE_CURRENT_LIST_DIR}/authority_bench.cpp)
target_link_libraries(authority_bench PRIVATE ormeau_local_https ormeau_apache_ssl benchmark::benchmark)

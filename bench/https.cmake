# The sites' certificates for 1,000 sites: a "Lancer Apache..." that changes
# nothing, one that brings a new authority, and the root side's check.
add_executable(https_bench ${CMAKE_CURRENT_LIST_DIR}/https_bench.cpp)
target_link_libraries(https_bench PRIVATE ormeau_local_https ormeau_apache_ssl benchmark::benchmark)

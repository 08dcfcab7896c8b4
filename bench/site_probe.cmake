# The sites' pages asked for after "Lancer Apache...", against Debian's
# Apache serving 10, 100 and 1,000 sites; run inside the namespace that
# bench/site_probe_bench.sh makes.
add_executable(site_probe_bench ${CMAKE_CURRENT_LIST_DIR}/site_probe_bench.cpp)
target_link_libraries(site_probe_bench PRIVATE ormeau_site_pages ormeau_launch benchmark::benchmark)
target_include_directories(site_probe_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})

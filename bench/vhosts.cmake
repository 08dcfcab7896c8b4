# The VirtualHost directive generator against a plain copy of its output.
add_executable(vhosts_bench ${CMAKE_CURRENT_LIST_DIR}/vhosts_bench.cpp)
target_link_libraries(vhosts_bench PRIVATE ormeau_vhosts ormeau_site_settings benchmark::benchmark)

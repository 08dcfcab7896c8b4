# The time of a key through the X server until the window shows its effect.
find_package(X11)
if(X11_FOUND)
  add_executable(x_change_probe ${CMAKE_CURRENT_LIST_DIR}/x_change_probe.cpp)
  target_link_libraries(x_change_probe PRIVATE X11::X11)
endif()

# The X probe of bench/startup.sh: the moment the list's top row is on screen.
find_package(X11)
if(X11_FOUND)
  add_executable(first_paint ${CMAKE_CURRENT_LIST_DIR}/first_paint.cpp)
  target_link_libraries(first_paint PRIVATE X11::X11)
endif()

# The layers' boundaries, checked when the build is configured: a folder's
# files include only the folders it may use, and its libraries link only the
# libraries it may use. A change that crosses a boundary fails here, with the
# file or the library named, before anything is built.
#
#   src/core             the C++ library only
#   src/vhosts, launch   the core; launch also the site job's input
#                        (privileged/site_settings.h), which both sides share
#   src/posix            the C++ library and POSIX
#   src/tls              the core's pure headers, POSIX, OpenSSL
#   src/privileged       the core, the directives, tls, posix: nothing of the
#                        user's side (platform, ui, app) and no Qt

set(ORMEAU_LAYERS core vhosts launch posix tls privileged)
set(ORMEAU_MAY_INCLUDE_core core)
set(ORMEAU_MAY_INCLUDE_vhosts core vhosts)
# A folder, or one header of another folder that the layer may include.
set(ORMEAU_MAY_INCLUDE_launch core vhosts launch privileged/site_settings.h)
set(ORMEAU_MAY_INCLUDE_posix posix)
set(ORMEAU_MAY_INCLUDE_tls core tls posix)
set(ORMEAU_MAY_INCLUDE_privileged core vhosts tls posix privileged)

# Libraries (and what they link, all the way down) a layer's targets may reach.
set(ORMEAU_PURE ormeau_core ormeau_content ormeau_hosts_block Threads::Threads)
set(ORMEAU_MAY_LINK_core ${ORMEAU_PURE})
set(ORMEAU_MAY_LINK_vhosts ${ORMEAU_PURE} ormeau_vhosts)
set(ORMEAU_MAY_LINK_launch ${ORMEAU_PURE} ormeau_vhosts ormeau_site_settings ormeau_launch)
set(ORMEAU_MAY_LINK_posix ormeau_posix)
set(ORMEAU_MAY_LINK_tls ormeau_tls ormeau_posix OpenSSL::Crypto OpenSSL::SSL)
set(ORMEAU_MAY_LINK_privileged ${ORMEAU_PURE} ormeau_vhosts ormeau_site_settings ormeau_tls ormeau_posix
    OpenSSL::Crypto OpenSSL::SSL ormeau_helper_protocol ormeau_hosts_writer ormeau_apache_ssl
    ormeau_privileged_jobs ormeau-hosts-helper)

function(_ormeau_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:x> is how CMake writes a static library's private links.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(TARGET ${link})
        list(APPEND todo ${link})
      elseif(link MATCHES "^-|^\\$<")
        # A flag or a generator expression of CMake's own (sanitizers, dl).
      else()
        list(APPEND seen ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(ormeau_check_boundaries)
  foreach(layer IN LISTS ORMEAU_LAYERS)
    set(dir ${PROJECT_SOURCE_DIR}/src/${layer})
    file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^#include \"[^\"]*\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"/]*)/.*$" "\\1" folder "${line}")
        string(REGEX REPLACE "^#include \"([^\"]*)\".*$" "\\1" header "${line}")
        if(NOT folder IN_LIST ORMEAU_MAY_INCLUDE_${layer}
           AND NOT header IN_LIST ORMEAU_MAY_INCLUDE_${layer})
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
          message(FATAL_ERROR "${shown}: ${line}: src/${layer} may include only "
                              "${ORMEAU_MAY_INCLUDE_${layer}} (cmake/boundaries.cmake)")
        endif()
      endforeach()
      file(STRINGS ${file} system_includes REGEX "^#include <Q")
      if(system_includes)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${shown}: src/${layer} may not include Qt (cmake/boundaries.cmake)")
      endif()
    endforeach()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      _ormeau_link_closure(${target} reached)
      foreach(library IN LISTS reached)
        if(NOT library STREQUAL target AND NOT library IN_LIST ORMEAU_MAY_LINK_${layer}
           AND NOT library MATCHES "^(stdc\\+\\+fs|pthread|dl|m|rt)$")
          message(FATAL_ERROR "${target} (src/${layer}) reaches ${library}; it may link only "
                              "${ORMEAU_MAY_LINK_${layer}} (cmake/boundaries.cmake)")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Run by ctest: cmake -DROOT=<source dir> -P check_module_borders.cmake
# A module's include path reaches only the modules it links (see CMakeLists.txt). What
# an include path cannot stop is a quoted include found beside the including file that
# leads out of its module: "../x.h", or "readers/fbx/x.h" from serialization/src. This
# script fails on every such include in the product sources.
set(modules
  external/jzon/src obrin/src options/src output/src kestrune/src platform/fbxsdk platform/xatlas
  serialization/src/readers/fbx serialization/src/readers/gltf
  serialization/src/writers/json serialization/src/writers/gltf serialization/src process/src)

# The module folder a file lies in: the longest module folder that is a prefix of it.
function(module_of path out)
  set(best "")
  foreach(m ${modules})
    string(LENGTH "${m}" len)
    string(LENGTH "${best}" best_len)
    if(path MATCHES "^${m}/" AND len GREATER best_len)
      set(best "${m}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(m ${modules})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${m}/*.h ${ROOT}/${m}/*.cpp)
  foreach(file ${files})
    module_of(${file} own)
    if(NOT own STREQUAL m)
      continue()  # a file of a module nested below this one
    endif()
    get_filename_component(dir ${file} DIRECTORY)
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      get_filename_component(beside ${ROOT}/${dir}/${header} ABSOLUTE)
      if(NOT EXISTS ${beside})
        continue()  # found through the include path
      endif()
      file(RELATIVE_PATH target ${ROOT} ${beside})
      module_of(${target} theirs)
      if(NOT theirs STREQUAL own)
        message("${file}: \"${header}\" leads out of ${own} into ${target}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} include(s) cross a module border")
endif()
message("Module borders hold")

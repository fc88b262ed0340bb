# The layering of the sources, checked from their #include lines:
#   cmake -DROOT=<source tree> -DPUBLIC=<public headers, |-separated> -P layering.cmake
# Fails naming every include that runs from a lower folder to a higher one
# (platform < support < the resource family and xbase < dictionary < the
# programs), from one program to another, between the resource family and
# xbase (which stand side by side), or into another folder's internal
# header (one that PUBLIC does not list).  Within a folder (the resource
# family's parts included) any header may be included.
cmake_minimum_required(VERSION 3.25)

# The folders the product is made of, each with its level.  The resource
# family is one folder (rsc/) whose parts include each other freely.
set(level_platform 0)
set(level_support 1)
set(level_rsc 2)
set(level_xbase 2)
set(level_dictionary 3)
set(level_tool 4)
set(level_tabdict 4)
set(level_rsctool 4)
set(folders platform support rsc xbase dictionary tool tabdict rsctool)

if(NOT ROOT)
  message(FATAL_ERROR "layering.cmake needs -DROOT=<source tree>")
endif()
# A list on a command line cannot hold ';': '|' separates its items there.
string(REPLACE "|" ";" PUBLIC "${PUBLIC}")

set(problems 0)
set(checked 0)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp)
  list(SORT sources)
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" target "${header}")
      # A header named without a folder is the includer's neighbour.
      if(header STREQUAL target OR NOT DEFINED level_${target})
        continue()
      endif()
      if(target STREQUAL folder)
        continue()
      endif()
      set(why "")
      if(level_${target} GREATER level_${folder})
        set(why "a lower folder (${folder}) includes a higher one (${target})")
      elseif(level_${target} EQUAL level_${folder} AND level_${folder} EQUAL 4)
        set(why "a program (${folder}) includes another program's header")
      elseif(level_${target} EQUAL level_${folder})
        set(why "${folder} includes ${target}, which stands beside it")
      elseif(NOT header IN_LIST PUBLIC)
        set(why "another folder's internal header")
      endif()
      if(why)
        # One unwrapped line each, on standard error.
        message(NOTICE "${source}: #include \"${header}\": ${why}")
        math(EXPR problems "${problems} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files found below ${ROOT}")
endif()
if(problems GREATER 0)
  message(FATAL_ERROR "${problems} includes break the layering")
endif()
message(STATUS "${checked} files, every include in its layer")

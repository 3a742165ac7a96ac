# Shared build rules of the suite.

set(KESTRIN_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
set(KESTRIN_ALL_LIBRARIES "" CACHE INTERNAL "")

# Flags every target of ours gets.
function(kestrin_flags target)
  target_include_directories(${target} PUBLIC ${KESTRIN_ROOT})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The system's narrow texts are CP932 bytes at run time. //TRANSLIT lets
    # the C++20 standard headers through: <chrono> holds a literal "\u00b5s"
    # that CP932 cannot hold (it becomes the Greek mu); our own texts are all
    # CP932 characters.
    target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP932//TRANSLIT
                           -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
    target_compile_definitions(${target} PRIVATE KESTRIN_CP932_LITERALS=1)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
                           -Wno-missing-field-initializers -Wno-invalid-source-encoding)
    target_compile_definitions(${target} PRIVATE KESTRIN_CP932_LITERALS=0)
  endif()
  if(KESTRIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(KESTRIN_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  endif()
endfunction()

# kestrin_library(<target> <folder> [QT] [MATCH regex] [EXCLUDE regex] [DEPS ...])
# One static library from the .cpp files of one folder (not its subfolders);
# a main.cpp belongs to a program, not to the library. MATCH / EXCLUDE split
# one folder into a headless library and a Qt one.
function(kestrin_library target folder)
  cmake_parse_arguments(L "QT" "MATCH;EXCLUDE" "DEPS" ${ARGN})
  if(L_QT AND NOT KESTRIN_WITH_QT)
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${KESTRIN_ROOT}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(L_MATCH)
    list(FILTER srcs INCLUDE REGEX "${L_MATCH}")
  endif()
  if(L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  set(deps "")
  foreach(d IN LISTS L_DEPS)
    if(TARGET ${d} OR d MATCHES "::")
      list(APPEND deps ${d})
    endif()
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    kestrin_flags(${target})
    target_link_libraries(${target} PUBLIC ${deps})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${KESTRIN_ROOT})
    target_link_libraries(${target} INTERFACE ${deps})
  endif()
  set(KESTRIN_ALL_LIBRARIES ${KESTRIN_ALL_LIBRARIES} ${target} CACHE INTERNAL "")
endfunction()

# kestrin_program(<name> <main source> <libraries...>)
function(kestrin_program name main)
  if(NOT EXISTS ${KESTRIN_ROOT}/${main})
    return()
  endif()
  add_executable(${name} ${KESTRIN_ROOT}/${main})
  kestrin_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARGN})
endfunction()

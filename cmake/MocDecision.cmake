# Which targets need moc: one with a class moc must see (Q_OBJECT and kin)
# in any of its files read. Included by cmake/Kestrin.cmake at the
# configure; run by the build (cmake -P) before it checks whether to rerun
# the configure: it writes the stamp KESTRIN_MOC_STAMP only when a decision
# differs from the one the stamp holds, so that only such a change reruns
# CMake.

# <out>: ON when any of the files holds such a class.
function(kestrin_moc_needed out)
  foreach(f IN LISTS ARGN)
    if(EXISTS ${f})
      file(STRINGS ${f} hit REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA" LIMIT_COUNT 1)
      if(hit)
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# <out>: the targets of the list file that need moc, each with its files.
function(kestrin_moc_decisions out list_file)
  set(KESTRIN_MOC_TARGETS "")
  include(${list_file})
  set(decisions "")
  foreach(t IN LISTS KESTRIN_MOC_TARGETS)
    kestrin_moc_needed(moc ${KESTRIN_MOC_FILES_${t}})
    if(moc)
      string(APPEND decisions "${t}\n")
    endif()
  endforeach()
  set(${out} "${decisions}" PARENT_SCOPE)
endfunction()

function(kestrin_moc_write_stamp stamp decisions)
  set(old "")
  if(EXISTS ${stamp})
    file(READ ${stamp} old)
  endif()
  if(NOT old STREQUAL decisions)
    file(WRITE ${stamp} "${decisions}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KESTRIN_MOC_LIST AND KESTRIN_MOC_STAMP)
  kestrin_moc_decisions(decisions ${KESTRIN_MOC_LIST})
  kestrin_moc_write_stamp(${KESTRIN_MOC_STAMP} "${decisions}")
endif()

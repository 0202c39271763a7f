# The symbols libv5usex.so defines for others are exactly the nine exported functions.
execute_process(COMMAND /usr/bin/nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${listing}")
set(found)
foreach(name ${names})
  string(STRIP "${name}" name)
  list(APPEND found ${name})
endforeach()
list(SORT found)
set(expected V5AudioReinit V5AudioTrackPause V5AudioTrackPlay V5AudioTrackRewind
    V5AudioTrackSelect V5AudioTrackStop V5AudioTrackVolumeSet V5SystemClose V5SystemOpen)
if(NOT "${found}" STREQUAL "${expected}")
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()

# cmake -DGENERATOR=... -DSHIPPED=conf/Morvane/ -DSCRATCH=dir -P CompareTables.cmake
# Runs the table generator into SCRATCH and fails unless every table it writes
# is byte for byte the shipped one.
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${GENERATOR}" "${SCRATCH}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the table generator failed (${status})")
endif()
foreach(name GBK2UNI.txt UNI2GBK.txt GBK2BIG5.txt gbk2utf8.txt GBK.txt BIG5.txt GB18030.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${name}"
                            "${SHIPPED}/${name}" RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "${name} differs from what the generator makes now; "
                            "regenerate with: cmake --build --preset default --target regenerate_tables")
    endif()
endforeach()

# Runs halvorin-screenshots into OUTPUT and checks that both pictures are PNG files of
# WIDTH x HEIGHT pixels, read from their headers. With MEASURED_SCAN=START:END:STEP the pictures
# are of that scan, named measured-THEME.png; RERUN_TO=NM grabs its second run at NM.
#   cmake -DTOOL=... -DOUTPUT=... -DWIDTH=... -DHEIGHT=... [-DMEASURED_SCAN=... [-DRERUN_TO=...]]
#         -P this
file(REMOVE_RECURSE "${OUTPUT}")
set(prefix console)
set(scene)
if(DEFINED MEASURED_SCAN)
    set(prefix measured)
    set(scene --measured-scan "${MEASURED_SCAN}")
    if(DEFINED RERUN_TO)
        list(APPEND scene --rerun-to "${RERUN_TO}")
    endif()
endif()
execute_process(COMMAND "${TOOL}" --output "${OUTPUT}" --size "${WIDTH}x${HEIGHT}"
                        --prefix ${prefix} ${scene}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "halvorin-screenshots failed: ${result}")
endif()
foreach(theme light dark)
    set(picture "${OUTPUT}/${prefix}-${theme}.png")
    if(NOT EXISTS "${picture}")
        message(FATAL_ERROR "${picture} was not made")
    endif()
    # A PNG starts with its 8-byte signature and the IHDR chunk: width and height are the
    # big-endian 32-bit numbers at bytes 16 and 20.
    file(READ "${picture}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        message(FATAL_ERROR "${picture} is not a PNG file")
    endif()
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL WIDTH OR NOT height EQUAL HEIGHT)
        message(FATAL_ERROR "${picture} is ${width} x ${height}, expected ${WIDTH} x ${HEIGHT}")
    endif()
endforeach()

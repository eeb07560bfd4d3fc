# Runs the gallery for one section and checks the PNG's pixel size, read from its header, so
# that a screenshot of the light-output switch stays the switch alone at device pixel ratio 1.
#   cmake -DGALLERY=... -DTHEME=... -DSECTION=... -DOUTPUT=... -DWIDTH=... -DHEIGHT=... -P this
file(REMOVE "${OUTPUT}")
execute_process(
    COMMAND "${GALLERY}" --theme "${THEME}" --only "${SECTION}" --screenshot "${OUTPUT}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "widget-gallery --only ${SECTION} failed: ${result}")
endif()
# A PNG starts with its 8-byte signature and the IHDR chunk: width and height are the
# big-endian 32-bit numbers at bytes 16 and 20.
file(READ "${OUTPUT}" header LIMIT 24 HEX)
string(SUBSTRING "${header}" 0 16 signature)
if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${OUTPUT} is not a PNG file")
endif()
string(SUBSTRING "${header}" 32 8 width_hex)
string(SUBSTRING "${header}" 40 8 height_hex)
math(EXPR width "0x${width_hex}")
math(EXPR height "0x${height_hex}")
if(NOT width EQUAL WIDTH OR NOT height EQUAL HEIGHT)
    message(FATAL_ERROR
        "${SECTION} (${THEME}) is ${width} x ${height} pixels, expected ${WIDTH} x ${HEIGHT}")
endif()

# Writes a C++ source that holds a file's bytes as an array, so that the
# program carries its images instead of reading them from beside itself.
#   cmake -DINPUT=<file> -DOUTPUT=<.cpp> -DHEADER=<include> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed.cmake
# The source defines `const uint8_t SYMBOL[]` and `const size_t SYMBOLSize`,
# declared extern in HEADER.
foreach(var INPUT OUTPUT HEADER NAMESPACE SYMBOL)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed.cmake: ${var} is not set")
    endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
    message(FATAL_ERROR "embed.cmake: ${INPUT} is empty")
endif()
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${name} at build time; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {

extern const uint8_t ${SYMBOL}[] = {
    ${bytes}
};
extern const size_t ${SYMBOL}Size = ${size};

}  // namespace ${NAMESPACE}
")
# Only a changed file is rewritten, so that a reconfigure rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# Writes the raw RGBA bytes of INPUT as the window icon array in OUTPUT.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
if(NOT size EQUAL 4096)
  message(FATAL_ERROR "window icon must be 32 x 32 RGBA (4096 bytes), got ${size}")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
file(WRITE ${OUTPUT} "// Generated from packaging/icons/32x32.png; do not edit.\n#include <cstddef>\n#include <cstdint>\n\nnamespace app {\nextern const std::uint8_t kWindowIconRgba[] = {${array}};\nextern const std::size_t kWindowIconRgbaSize = sizeof kWindowIconRgba;\n}  // namespace app\n")

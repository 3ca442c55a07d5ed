# Turns a binary file into a C++ source holding its bytes.
#   cmake -DIN=file -DOUT=file.cpp -DNAME=SYMBOL -DNS=namespace -P embed.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR len "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n#include <cstddef>\nnamespace ${NS} {\n"
"extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}_LEN;\n"
"const unsigned char ${NAME}[] = {\n${bytes}\n};\nconst std::size_t ${NAME}_LEN = ${len};\n}\n")
file(RENAME "${OUT}.tmp" "${OUT}")

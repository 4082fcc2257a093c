# Writes a C++ file that holds a text file as one constant: cmake -DIN=… -DOUT=… -DNAME=… -P embed_text.cmake
file(READ "${IN}" TEXT)
string(FIND "${TEXT}" ")VEMOTEXT\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE "${OUT}.new" "// Generated from ${IN}; edit that file instead.\nnamespace vemo {\nextern const char* const ${NAME};\nconst char* const ${NAME} = R\"VEMOTEXT(${TEXT})VEMOTEXT\";\n}  // namespace vemo\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")

# Writes the text of the file INPUT to the file OUTPUT as one C++ raw string
# literal, for an #include where an expression stands: the program then
# carries the text instead of looking for a file at run time.
#   cmake -DINPUT=file -DOUTPUT=file.inc -P embed_text.cmake
file(READ "${INPUT}" text)
set(delimiter "vpd_embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string delimiter )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}" "R\"${delimiter}(${text})${delimiter}\"\n")

# Texts from outside the program that the interface layer reads: desktop entries of installed
# applications (and the command lines made from them), file URLs, and numbers typed by users.
tessaryn_fuzzer(ui_text_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui/TextFuzzer.cpp
  LIBS UI Zeltrix)

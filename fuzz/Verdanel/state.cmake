# Fuzz target of what the browser keeps in the user's defaults file: favourites, custom keyword
# buttons, the chosen tab and search type, the results table's columns and the window's frame.
tessaryn_fuzzer(verdanel_browser_state_fuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state/BrowserStateFuzzer.cpp
  LIBS Verdanel)

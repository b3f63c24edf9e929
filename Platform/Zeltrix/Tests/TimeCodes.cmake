# libavutil serves only as an independent reference for time-code counting.
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
tessaryn_test(ZeltrixTimeCodeTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/TimeCodeTests.cpp LIBS Zeltrix PkgConfig::AVUTIL)

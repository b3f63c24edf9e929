# Tempo map: point lists of any values, built from the few model sources it needs.
if(TESSARYN_FUZZ)
  set(_zeltrix ${CMAKE_SOURCE_DIR}/Platform/Zeltrix)
  set(_document ${CMAKE_SOURCE_DIR}/Frameworks/Document/Sources)
  tessaryn_fuzzer(fuzz_tempo_map
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/document/TempoMapFuzzer.cpp
            ${_document}/CTempoMap.cpp
            ${_document}/CEnvelope.cpp
            ${_document}/CEnvelopePoint.cpp
            ${_document}/CSequence.cpp
            ${_document}/CSequencedObject.cpp
            ${_document}/CParameter.cpp
            ${_document}/CParameterList.cpp
            ${_zeltrix}/CMutex.cpp
            ${_zeltrix}/CAutoMutex.cpp
            ${fuzz_object_core_sources})
  target_include_directories(fuzz_tempo_map PRIVATE ${CMAKE_SOURCE_DIR}/Platform ${TESSARYN_INCLUDE_DIR}/Document)
endif()

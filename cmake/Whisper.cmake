# The on-device speech engine: whisper.cpp, built once by scripts/whisper.sh into a cache
# folder outside the clone. scripts/build.sh passes its prefix; a plain configure runs the
# script itself.
set(MQ_WHISPER_PREFIX "" CACHE PATH "Install prefix of the whisper.cpp build (scripts/whisper.sh)")
if(NOT MQ_WHISPER_PREFIX)
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/whisper.sh
        OUTPUT_VARIABLE whisper_prefix OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE whisper_result)
    if(NOT whisper_result EQUAL 0)
        message(FATAL_ERROR "scripts/whisper.sh failed (${whisper_result})")
    endif()
    set(MQ_WHISPER_PREFIX ${whisper_prefix} CACHE PATH "Install prefix of the whisper.cpp build" FORCE)
endif()
if(NOT EXISTS ${MQ_WHISPER_PREFIX}/include/whisper.h)
    message(FATAL_ERROR "No whisper.cpp build in ${MQ_WHISPER_PREFIX}; run scripts/whisper.sh")
endif()

find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(Threads REQUIRED)
add_library(mq_whisper_cpp INTERFACE)
# Static libraries in link order: whisper needs ggml, which needs its CPU backend and base.
target_link_libraries(mq_whisper_cpp INTERFACE
    ${MQ_WHISPER_PREFIX}/lib/libwhisper.a
    ${MQ_WHISPER_PREFIX}/lib/libggml.a
    ${MQ_WHISPER_PREFIX}/lib/libggml-cpu.a
    ${MQ_WHISPER_PREFIX}/lib/libggml-base.a
    OpenMP::OpenMP_CXX Threads::Threads ${CMAKE_DL_LIBS})
# A system include folder, so its headers never trip our warnings.
target_include_directories(mq_whisper_cpp SYSTEM INTERFACE ${MQ_WHISPER_PREFIX}/include)
set(MQ_WHISPER_CLI ${MQ_WHISPER_PREFIX}/bin/whisper-cli)

# The SHA-1 digests that whisper.cpp publishes for its converted models (the table in its
# models/README.md), compiled in so a downloaded model is checked against the same source.
set(whisper_readme ${MQ_WHISPER_PREFIX}/share/whisper.cpp/models-README.md)
file(STRINGS ${whisper_readme} digest_rows REGEX "^\\| *[A-Za-z0-9._-]+ *\\|[^|]*\\| *`[0-9a-f]+` *\\|")
set(digest_entries "")
foreach(row IN LISTS digest_rows)
    string(REGEX MATCH "^\\| *([A-Za-z0-9._-]+) *\\|[^|]*\\| *`([0-9a-f]+)`" _ "${row}")
    set(model_name "${CMAKE_MATCH_1}")
    set(model_sha1 "${CMAKE_MATCH_2}")
    string(LENGTH "${model_sha1}" sha1_length)
    if(model_name AND sha1_length EQUAL 40)
        string(APPEND digest_entries "            {\"${model_name}\", \"${model_sha1}\"},\n")
    endif()
endforeach()
if(NOT digest_entries)
    message(FATAL_ERROR "No model digests found in ${whisper_readme}")
endif()
set(MQ_WHISPER_DIGESTS_SOURCE ${CMAKE_BINARY_DIR}/generated/WhisperPublishedDigests.cpp)
configure_file(${CMAKE_SOURCE_DIR}/cmake/WhisperPublishedDigests.cpp.in ${MQ_WHISPER_DIGESTS_SOURCE} @ONLY)

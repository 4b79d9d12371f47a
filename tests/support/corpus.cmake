# SPDX-License-Identifier: MIT
# Generates the bad-input corpus into <build>/corpus: the image and font
# cases, a good set of images and a working directory per case. Used by the
# image tests, the start-up tests and the fuzzers (as seeds).
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The small fonts of the corpus are made with fontTools (python3-fonttools),
# which only the system's interpreter has when another python3 comes first
# in PATH.
set(UNIBITE_CORPUS_PYTHON ${Python3_EXECUTABLE})
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import fontTools"
                RESULT_VARIABLE no_fonttools OUTPUT_QUIET ERROR_QUIET)
if(no_fonttools AND EXISTS /usr/bin/python3)
  set(UNIBITE_CORPUS_PYTHON /usr/bin/python3)
endif()

set(UNIBITE_CORPUS_DIR ${CMAKE_BINARY_DIR}/corpus)
# A good TrueType file, copied as the fixture's font and cut into the
# truncated font cases: the system's Japanese face.
execute_process(COMMAND fc-match -f "%{file}" ":lang=ja"
                OUTPUT_VARIABLE UNIBITE_CORPUS_FONT ERROR_QUIET)
set(font_arg)
if(UNIBITE_CORPUS_FONT AND EXISTS "${UNIBITE_CORPUS_FONT}")
  set(font_arg --font "${UNIBITE_CORPUS_FONT}")
endif()
set(script ${CMAKE_CURRENT_LIST_DIR}/make_corpus.py)
add_custom_command(
  OUTPUT ${UNIBITE_CORPUS_DIR}/manifest.tsv
  COMMAND ${UNIBITE_CORPUS_PYTHON} ${script} ${UNIBITE_CORPUS_DIR} ${font_arg}
  DEPENDS ${script} ${PROJECT_SOURCE_DIR}/r/pictures.tsv ${PROJECT_SOURCE_DIR}/r/tables.py
  COMMENT "Generating the bad-input corpus"
  VERBATIM)
add_custom_target(unibite_corpus ALL DEPENDS ${UNIBITE_CORPUS_DIR}/manifest.tsv)

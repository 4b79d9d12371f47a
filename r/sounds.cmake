# SPDX-License-Identifier: MIT
# Copyright the unibite authors
#
# The sound effects. r/sounds.tsv is their one table (id, name, file); from it
#  - sounds.py synthesises every effect into <build>/<file> (r/<name>.wav),
#    target unibite_sounds, beside the rendered pictures;
#  - the header unibite/sounds.h (the SoundEffect numbers, names and files) is
#    generated into <build>/generated, used through the INTERFACE target
#    unibite_sound_table.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(unibite_sound_table ${CMAKE_CURRENT_LIST_DIR}/sounds.tsv)
set(unibite_sound_script ${CMAKE_CURRENT_LIST_DIR}/sounds.py)
# The header and the list of files follow the table when it changes.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${unibite_sound_table} ${CMAKE_CURRENT_LIST_DIR}/sounds.h.in)

# The rows, without the comments; the same checks as sounds.py makes, so that
# a slip in the table stops the configure step with its reason.
file(STRINGS ${unibite_sound_table} rows REGEX "^[^#]")
list(POP_FRONT rows header)
if(NOT header STREQUAL "id\tname\tfile")
  message(FATAL_ERROR "${unibite_sound_table}: the header must be id, name, file")
endif()
set(UNIBITE_SOUND_ENUM "")
set(UNIBITE_SOUND_NAMES "")
set(UNIBITE_SOUND_FILES "")
set(UNIBITE_SOUND_COUNT 0)
set(unibite_sound_files)
foreach(row IN LISTS rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${unibite_sound_table}: expected 3 fields in '${row}'")
  endif()
  list(GET fields 0 id)
  list(GET fields 1 name)
  list(GET fields 2 file)
  if(NOT id STREQUAL UNIBITE_SOUND_COUNT)
    message(FATAL_ERROR "${unibite_sound_table}: effect ${name} has id ${id}, expected ${UNIBITE_SOUND_COUNT}")
  endif()
  if(NOT name MATCHES "^[a-z][a-z0-9]*$")
    message(FATAL_ERROR "${unibite_sound_table}: effect name '${name}' is not lower-case letters and digits")
  endif()
  if(NOT file STREQUAL "r/${name}.wav")
    message(FATAL_ERROR "${unibite_sound_table}: effect ${name} must be in r/${name}.wav, not ${file}")
  endif()
  # bite -> kSoundBite
  string(SUBSTRING ${name} 0 1 initial)
  string(SUBSTRING ${name} 1 -1 rest)
  string(TOUPPER ${initial} initial)
  string(APPEND UNIBITE_SOUND_ENUM "  kSound${initial}${rest} = ${id},\n")
  string(APPEND UNIBITE_SOUND_NAMES "    \"${name}\",\n")
  string(APPEND UNIBITE_SOUND_FILES "    \"${file}\",\n")
  list(APPEND unibite_sound_files ${CMAKE_BINARY_DIR}/${file})
  math(EXPR UNIBITE_SOUND_COUNT "${UNIBITE_SOUND_COUNT} + 1")
endforeach()

# Written only when its text changes, so the sources that include it are not
# rebuilt on every configure.
configure_file(${CMAKE_CURRENT_LIST_DIR}/sounds.h.in
  ${CMAKE_BINARY_DIR}/generated/unibite/sounds.h @ONLY)
add_library(unibite_sound_table INTERFACE)
target_include_directories(unibite_sound_table INTERFACE ${CMAKE_BINARY_DIR}/generated)

# One run of the script writes every effect.
add_custom_command(OUTPUT ${unibite_sound_files}
  COMMAND Python3::Interpreter ${unibite_sound_script} ${CMAKE_BINARY_DIR}
  DEPENDS ${unibite_sound_script} ${unibite_sound_table}
  COMMENT "Synthesising the sound effects into r/" VERBATIM)
add_custom_target(unibite_sounds ALL DEPENDS ${unibite_sound_files})

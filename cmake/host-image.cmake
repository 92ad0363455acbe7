# The linker script of the programs that carry the stand-in game's host image (standin.exe
# and the test programs): the toolchain's own default script with the host image's sections
# (.host00 to .host17 of standin/host_section.S) placed first, one after the other from
# the host's lowest address, so that the image lies at the host's addresses as in the game's
# executable, with initialised code and table pages and uninitialised memory between them.
set(HOST_IMAGE_SECTION_COUNT 18)

execute_process(COMMAND ${CMAKE_LINKER} --verbose OUTPUT_VARIABLE linker_help RESULT_VARIABLE linker_result)
set(separator "==================================================")
string(FIND "${linker_help}" "${separator}" script_begin)
string(FIND "${linker_help}" "${separator}" script_end REVERSE)
if(NOT linker_result EQUAL 0 OR script_begin EQUAL -1 OR script_end LESS_EQUAL script_begin)
  message(FATAL_ERROR "cannot read the default linker script of ${CMAKE_LINKER}")
endif()
string(LENGTH "${separator}" separator_length)
math(EXPR script_begin "${script_begin} + ${separator_length}")
math(EXPR script_length "${script_end} - ${script_begin}")
string(SUBSTRING "${linker_help}" ${script_begin} ${script_length} default_script)

set(text_section "  .text  __image_base__")
string(FIND "${default_script}" "${text_section}" text_at)
if(text_at EQUAL -1)
  message(FATAL_ERROR "the default linker script of ${CMAKE_LINKER} has no .text section where expected")
endif()

set(host_sections "  /* The host image, at the host's addresses (standin/host_section.S). */\n")
math(EXPR last_section "${HOST_IMAGE_SECTION_COUNT} - 1")
foreach(index RANGE ${last_section})
  if(index LESS 10)
    set(index "0${index}")
  endif()
  if(index STREQUAL "00")
    set(address " ${HOST_IMAGE_LOW}")
  else()
    set(address "")
  endif()
  string(APPEND host_sections "  .host${index}${address} : { KEEP(*(.host${index})) }\n")
endforeach()

string(SUBSTRING "${default_script}" 0 ${text_at} script_head)
string(SUBSTRING "${default_script}" ${text_at} -1 script_tail)
set(HOST_IMAGE_LINKER_SCRIPT ${CMAKE_BINARY_DIR}/host-image.ld)
file(WRITE ${HOST_IMAGE_LINKER_SCRIPT} "${script_head}${host_sections}${script_tail}")

# Writes ostridctl's man page with help2man from the tool's own --help and
# --version, with each command's help as a section of its own, dated by the
# release (seconds since 1970) rather than by the day of the build.
#   cmake -DTOOL=<ostridctl> -DHELP2MAN=<help2man> -DWORK=<folder> -DOUTPUT=<page>
#         -DDATE_EPOCH=<seconds> -P ManPage.cmake
set(commands list mode sequence relay read)

# Help text as roff: kept as it is laid out, with roff's own characters escaped.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(include "[COMMANDS]\n")
foreach(command IN LISTS commands)
  execute_process(COMMAND ${TOOL} ${command} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${command} --help failed: ${result}")
  endif()
  as_roff("${help}" help)
  string(APPEND include ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${WORK}/commands.h2m "${include}")

set(ENV{SOURCE_DATE_EPOCH} ${DATE_EPOCH})
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
    "--name=program the Ostrid USB relay-timer from the command line"
    --section=1 --include=${WORK}/commands.h2m --output=${OUTPUT} ${TOOL}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()

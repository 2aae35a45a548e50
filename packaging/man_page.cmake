# Writes a gzipped manual page, section 1, for one program from what its
# --help prints, so the page never says other than the program does.
#
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=x.y.z -DOUTPUT=name.1.gz
#         -P man_page.cmake
#
# A tool that prints its usage with a failing exit code still has a page; a
# program that prints nothing fails the build.
foreach(var PROGRAM NAME SUMMARY VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page.cmake: ${var} is not set")
  endif()
endforeach()

# No display: the program answers --help on a terminal.
unset(ENV{QT_QPA_PLATFORM})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
execute_process(COMMAND ${PROGRAM} --help
  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
string(APPEND out "${err}")
string(STRIP "${out}" out)
# The usage names the program as it is called, not where the build put it.
string(REPLACE "${PROGRAM}" "${NAME}" out "${out}")
if(out STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help printed nothing")
endif()

# roff: a backslash is written \e; a line may not start with "." or "'".
string(REPLACE "\\" "\\e" out "${out}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" out "${out}")
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name_roff "${NAME}")
set(page ".TH ${title} 1 \"\" \"Telvanto Transcriptionist ${VERSION}\" \"User Commands\"
.SH NAME
${name_roff} \\- ${SUMMARY}
.SH DESCRIPTION
What \\fB${name_roff} \\-\\-help\\fR prints:
.PP
.nf
${out}
.fi
.SH SEE ALSO
The help page installed with Telvanto Transcriptionist (Help > Contents in its window).
")

get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
string(REGEX REPLACE "\\.gz$" "" plain "${OUTPUT}")
file(WRITE "${plain}" "${page}")
# -n: no name or time stamp in the file, so a rebuild gives the same bytes.
execute_process(COMMAND gzip -9nf "${plain}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${plain}")
endif()

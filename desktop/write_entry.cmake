# Run while installing: writes the desktop entry naming the installed program by its full path
# (so the entry works whatever the prefix, and whether or not its bin/ is on the PATH).
# Expects QORVEL_BINDIR, QORVEL_DESKTOP_IN and QORVEL_DESKTOP_OUT.
set(program "${CMAKE_INSTALL_PREFIX}/${QORVEL_BINDIR}/qorvelplayer")
# Exec: a "%" is doubled; a path with a reserved character is quoted, with ", `, $ and \ escaped
# inside the quotes. Both keys are string values, whose own escape doubles every backslash.
string(REPLACE "%" "%%" exec "${program}")
if(exec MATCHES "[ \t\n\"'\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" QORVEL_EXEC "${exec}")
string(REPLACE "\\" "\\\\" QORVEL_TRYEXEC "${program}")
configure_file("${QORVEL_DESKTOP_IN}" "${QORVEL_DESKTOP_OUT}" @ONLY)

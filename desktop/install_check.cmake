# cmake -DBUILD_DIR=... -DSCRATCH=... -P install_check.cmake
# Installs the built player into a scratch prefix and checks what a desktop needs: the program
# reachable from bin/ with the files it reads beside it, the desktop entry (valid, naming the
# installed program and the icon), the icon at every size, and the licence notices of the
# libraries it uses.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
set(prefix "${SCRATCH}/prefix with space")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed:\n${out}")
endif()

function(expect_file path)
  if(NOT EXISTS "${prefix}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

# The program: bin/qorvelplayer leads to the real executable, beside which lie its files.
expect_file(bin/qorvelplayer)
if(NOT IS_SYMLINK "${prefix}/bin/qorvelplayer")
  message(FATAL_ERROR "bin/qorvelplayer is not a link")
endif()
file(REAL_PATH "${prefix}/bin/qorvelplayer" program)
get_filename_component(program_dir "${program}" DIRECTORY)
foreach(name qorvelplayer version.txt deployment.json LICENSE.md)
  if(NOT EXISTS "${program_dir}/${name}")
    message(FATAL_ERROR "${name} is not beside the program (${program_dir})")
  endif()
endforeach()

# The icon: scalable and at the fixed sizes.
expect_file(share/icons/hicolor/scalable/apps/qorvel-player.svg)
foreach(size 16 22 24 32 48 64 128 256)
  expect_file(share/icons/hicolor/${size}x${size}/apps/qorvel-player.png)
endforeach()

# The entry: valid, and naming the installed program and the icon.
set(entry "${prefix}/share/applications/qorvel-player.desktop")
expect_file(share/applications/qorvel-player.desktop)
find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate:\n${out}")
endif()
file(STRINGS "${entry}" lines)
set(found_exec FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Exec=(.*)$")
    set(found_exec TRUE)
    if(NOT CMAKE_MATCH_1 STREQUAL "\"${prefix}/bin/qorvelplayer\" %F")
      message(FATAL_ERROR "Exec line does not start the installed program: ${line}")
    endif()
  endif()
endforeach()
if(NOT found_exec OR NOT "Icon=qorvel-player" IN_LIST lines
   OR NOT "TryExec=${prefix}/bin/qorvelplayer" IN_LIST lines)
  message(FATAL_ERROR "entry lacks its Exec or Icon line")
endif()

# The licence notices of the libraries the player uses: each library's copyright file, naming
# the library, the licence texts those files refer to, and the overview naming every file.
set(doc "${prefix}/share/doc/qorvel-player")
file(READ "${doc}/NOTICES.md" overview)
foreach(entry qt6-base:qtbase qt6-multimedia:qtmultimedia qt6-svg:qtsvg gstreamer:gstreamer
              gst-plugins-base:gstreamer gst-plugins-good:gstreamer gst-plugins-bad:gstreamer
              gst-plugins-ugly:gstreamer gst-libav:gstreamer ffmpeg:ffmpeg curl:curl icu:icu
              gumbo:gumbo kissfft:kissfft pulseaudio:pulseaudio)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 word)
  expect_file(share/doc/qorvel-player/${name}.copyright)
  file(READ "${doc}/${name}.copyright" text)
  string(TOLOWER "${text}" text)
  string(FIND "${text}" "${word}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${name}.copyright does not name ${word}")
  endif()
  string(FIND "${overview}" "`${name}.copyright`" at)
  if(at LESS 0)
    message(FATAL_ERROR "NOTICES.md does not name ${name}.copyright")
  endif()
endforeach()
foreach(licence LGPL-2 LGPL-2.1 LGPL-3 GPL-2 GPL-3 Apache-2.0)
  expect_file(share/doc/qorvel-player/licenses/${licence})
  file(SIZE "${doc}/licenses/${licence}" size)
  if(size LESS 5000)
    message(FATAL_ERROR "licenses/${licence} is not a licence text (${size} bytes)")
  endif()
endforeach()
expect_file(share/doc/qorvel-player/LICENSE.md)
file(REMOVE_RECURSE "${SCRATCH}")

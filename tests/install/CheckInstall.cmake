# cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(expected
  bin/varnis
  bin/varnis-find
  share/applications/org.varnis.Varnis.desktop
  share/metainfo/org.varnis.Varnis.metainfo.xml
  share/icons/hicolor/16x16/apps/org.varnis.Varnis.png
  share/icons/hicolor/48x48/apps/org.varnis.Varnis.png
  share/icons/hicolor/256x256/apps/org.varnis.Varnis.png
  share/icons/hicolor/scalable/apps/org.varnis.Varnis.svg
  share/man/man1/varnis.1.gz
  share/man/man1/varnis-find.1.gz
  share/doc/varnis/copyright
  share/doc/varnis/changelog.gz
  share/varnis/demo.nes
  share/varnis/demo.tbl
)
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program varnis varnis-find)
  if(NOT IS_DIRECTORY "${PREFIX}/bin" OR NOT EXISTS "${PREFIX}/bin/${program}")
    message(FATAL_ERROR "missing program ${program}")
  endif()
  file(READ "${PREFIX}/bin/${program}" head LIMIT 4 HEX)
  if(NOT head STREQUAL "7f454c46")
    message(FATAL_ERROR "${program} is not an executable")
  endif()
endforeach()

# The desktop entry names the installed program and icon.
file(READ "${PREFIX}/share/applications/org.varnis.Varnis.desktop" entry)
foreach(line "Exec=varnis %f" "Icon=org.varnis.Varnis" "MimeType=application/x-nes-rom;")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()

# The validators, where the machine has them.
find_program(DESKTOP_VALIDATE desktop-file-validate)
if(DESKTOP_VALIDATE)
  # Its hints count too: one is for an entry in more than one main category,
  # which puts the program in the menu more than once.
  execute_process(COMMAND ${DESKTOP_VALIDATE} "${PREFIX}/share/applications/org.varnis.Varnis.desktop"
                  RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR said)
    message(FATAL_ERROR "desktop-file-validate refused the desktop entry:\n${said}")
  endif()
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net
                          "${PREFIX}/share/metainfo/org.varnis.Varnis.metainfo.xml"
                  RESULT_VARIABLE valid)
  if(NOT valid EQUAL 0)
    message(FATAL_ERROR "appstreamcli refused the metainfo")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")

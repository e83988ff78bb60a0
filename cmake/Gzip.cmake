# Compressed copies of text files for installing: the man pages and the
# package's changelog, which man and Debian's tools read gzipped. gzip -n
# leaves out the file's name and time stamp, so a page gives the same bytes
# on every build.
#   varnis_gzip(TARGET source output)
# writes output (a path in the build tree) from source, as part of the
# build's default target TARGET.
function(varnis_gzip target source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "gzip -n -9 -c \"$1\" >\"$2\"" sh ${source} ${output}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

# Installs a man page of the current folder gzipped into section 1.
function(varnis_install_man page)
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  varnis_gzip(man-${page} ${CMAKE_CURRENT_SOURCE_DIR}/${page} ${gz})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

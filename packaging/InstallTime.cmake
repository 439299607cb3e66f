# Run by `cmake --install` and CPack: fills in the files that name installed
# paths, with the prefix of this installation (CPack installs under /usr,
# whatever the build was configured with). The caller sets the relative
# directories and ROVELIN_STAGE, the folder the filled-in files go to.

function(rovelin_fill input output)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(ROVELIN_INPUTD_PATH "${prefix}/${ROVELIN_SBINDIR}/rovelin-inputd")
  set(ROVELIN_HELP_PAGE_PATH "${prefix}/${ROVELIN_DATADIR}/rovelin/permissions.html")
  set(ROVELIN_REPLAY_DOC "${prefix}/${ROVELIN_DOCDIR}/replay.md")
  set(ROVELIN_UDEV_RULES_PATH "${prefix}/${ROVELIN_UDEV_RULES_DIR}")
  set(ROVELIN_MODULES_LOAD_PATH "${prefix}/${ROVELIN_MODULES_LOAD_DIR}")
  set(ROVELIN_SYSUSERS_PATH "${prefix}/${ROVELIN_SYSUSERS_DIR}")
  configure_file("${input}" "${ROVELIN_STAGE}/${output}" @ONLY)
endfunction()

# Manual pages go in compressed, without a time stamp in the gzip header, so
# that the same sources give the same package.
function(rovelin_fill_man input output)
  rovelin_fill("${input}" "${output}")
  file(REMOVE "${ROVELIN_STAGE}/${output}.gz")
  execute_process(COMMAND gzip -9 -n -k "${ROVELIN_STAGE}/${output}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${output}")
  endif()
endfunction()

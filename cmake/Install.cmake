# Installation keeps the build tree's shape under the prefix: bin/, lib/ and resources/ side by
# side, so that every path a program derives from its own location holds after an install too.
# Desktop entries and icons go where the desktop looks for them, under share/.

# rvx_install_program(TARGET name [DESKTOP_TEMPLATE file.desktop.in] [ICON file.svg|file.png])
# The desktop entry template may use @RVX_INSTALLED_EXECUTABLE@ for the installed program's path.
function(rvx_install_program)
  cmake_parse_arguments(ARG "" "TARGET;DESKTOP_TEMPLATE;ICON" "" ${ARGN})
  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION bin)
  if(ARG_DESKTOP_TEMPLATE)
    # Written at install time, so that the entry names the prefix given to `cmake --install`.
    get_filename_component(entry_name ${ARG_DESKTOP_TEMPLATE} NAME_WLE)
    get_filename_component(template ${ARG_DESKTOP_TEMPLATE} ABSOLUTE)
    install(CODE "
      set(RVX_INSTALLED_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/bin/${ARG_TARGET}\")
      set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${entry_name}\")
      message(STATUS \"Installing: \${entry}\")
      configure_file(\"${template}\" \"\${entry}\" @ONLY)
    ")
  endif()
  if(ARG_ICON)
    get_filename_component(icon_extension ${ARG_ICON} LAST_EXT)
    if(icon_extension STREQUAL ".svg")
      install(FILES ${ARG_ICON} DESTINATION share/icons/hicolor/scalable/apps RENAME ${ARG_TARGET}.svg)
    else()
      install(FILES ${ARG_ICON} DESTINATION share/icons/hicolor/256x256/apps RENAME ${ARG_TARGET}.png)
    endif()
  endif()
endfunction()

# rvx_install_library(TARGET name): a shared library of the suite, found by the programs through
# their run path ($ORIGIN/../lib).
function(rvx_install_library)
  cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
  install(TARGETS ${ARG_TARGET} LIBRARY DESTINATION lib)
endfunction()

# Everything generated into the build tree's resources/ (pictures, pages, profiles).
install(DIRECTORY ${RVX_RESOURCES_DIR}/ DESTINATION resources OPTIONAL)

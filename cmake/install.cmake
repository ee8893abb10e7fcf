# Installation, by component:
#   Runtime      libmedsettle.so.0, libsealkit.so.0
#   Emulator     libcomm.so.0, the card-reader emulator
#   Development  headers (include/medsettle/), the .so links, medsettle.pc,
#                the CMake package, the C API's manual pages (section 3)
#   Tool         the command, its man page and completion, the DDL, demo data
#   Doc          the guides and the example callers
# The GNUInstallDirs directories are used throughout (lib/<multiarch> for a
# /usr prefix on Debian). Every file that names another one does so relative
# to itself, so an installation can be moved or unpacked anywhere.

set(MEDSETTLE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/medsettle)
set(MEDSETTLE_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/medsettle)

# libmedsettle finds libsealkit and libcomm beside itself by soname, so that a
# site's reader library replaces the emulator without a rebuild; the command
# finds the libraries from the binary directory.
file(RELATIVE_PATH _ms_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
set_target_properties(medsettle PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(medsettle_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_ms_bin_to_lib}")

foreach(_ms_target medsettle sealkit comm)
  if(_ms_target STREQUAL comm)
    set(_ms_component Emulator)
  else()
    set(_ms_component Runtime)
  endif()
  target_include_directories(${_ms_target} INTERFACE $<INSTALL_INTERFACE:${MEDSETTLE_HEADER_DIR}>)
  install(TARGETS ${_ms_target} EXPORT medsettle-${_ms_target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_ms_component}
            NAMELINK_COMPONENT Development)
  install(FILES ${MEDSETTLE_INCLUDE}/${_ms_target}.h DESTINATION ${MEDSETTLE_HEADER_DIR}
    COMPONENT Development)
  install(EXPORT medsettle-${_ms_target} NAMESPACE medsettle::
    FILE medsettle-${_ms_target}-targets.cmake DESTINATION ${MEDSETTLE_CMAKE_DIR}
    COMPONENT Development)
endforeach()

install(TARGETS medsettle_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
# The command looks for its data at ../share/medsettle from its own directory.
install(FILES ${CMAKE_SOURCE_DIR}/db/sqlite.sql ${CMAKE_SOURCE_DIR}/db/postgresql.sql
              ${CMAKE_SOURCE_DIR}/db/sqlserver.sql
  DESTINATION ${CMAKE_INSTALL_DATADIR}/medsettle COMPONENT Tool)
install(FILES ${CMAKE_SOURCE_DIR}/db/demo/tbl_ick.csv
  DESTINATION ${CMAKE_INSTALL_DATADIR}/medsettle/demo COMPONENT Tool)
install(FILES ${CMAKE_SOURCE_DIR}/tools/cli/man/medsettle.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
# The C API's pages (man 3 ic_write); a page of several functions is named
# by each through a .so page.
file(GLOB _ms_man3 CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.3)
install(FILES ${_ms_man3} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/tools/cli/completion/medsettle
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT Tool)

# pkg-config: the prefix installed to (cmake --install --prefix included, a
# DESTDIR left out), in plain paths as Debian's own .pc files give them:
# prefix=/usr, libdir=${exec_prefix}/lib/<multiarch>.
foreach(_ms_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_ms_dir}}")
    set(_ms_pc_${_ms_dir} "${CMAKE_INSTALL_${_ms_dir}}")
  elseif(_ms_dir STREQUAL LIBDIR)
    set(_ms_pc_${_ms_dir} "\${exec_prefix}/${CMAKE_INSTALL_${_ms_dir}}")
  else()
    set(_ms_pc_${_ms_dir} "\${prefix}/${CMAKE_INSTALL_${_ms_dir}}")
  endif()
endforeach()
install(CODE "
  set(MEDSETTLE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(MEDSETTLE_PC_LIBDIR [[${_ms_pc_LIBDIR}]])
  set(MEDSETTLE_PC_INCLUDEDIR [[${_ms_pc_INCLUDEDIR}]])
  set(CMAKE_INSTALL_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  configure_file([[${CMAKE_SOURCE_DIR}/cmake/medsettle.pc.in]] [[${CMAKE_BINARY_DIR}/medsettle.pc]] @ONLY)
" COMPONENT Development)
install(FILES ${CMAKE_BINARY_DIR}/medsettle.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/medsettleConfig.cmake.in
  ${CMAKE_BINARY_DIR}/medsettleConfig.cmake INSTALL_DESTINATION ${MEDSETTLE_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_DATADIR)
# Minor versions only add exports; the pointer size is checked too, as a
# multiarch system holds one package per architecture.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/medsettleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/medsettleConfig.cmake ${CMAKE_BINARY_DIR}/medsettleConfigVersion.cmake
  DESTINATION ${MEDSETTLE_CMAKE_DIR} COMPONENT Development)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Doc)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT Doc FILES_MATCHING PATTERN "*.md")
install(FILES ${CMAKE_SOURCE_DIR}/examples/outpatient.c ${CMAKE_SOURCE_DIR}/examples/outpatient.py
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Doc)
install(FILES ${CMAKE_SOURCE_DIR}/examples/consumer/CMakeLists.txt
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/consumer COMPONENT Doc)

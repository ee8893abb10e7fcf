# The Debian package: `./run package` (scripts/package.sh) runs cpack on the
# build tree. The installation tree is relocatable, so the package simply
# installs it under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME medsettle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "medsettle")
set(CPACK_PACKAGE_CONTACT "medsettle maintainers <medsettle@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "hospital-side medical-insurance settlement library, card-reader emulator and tool")
set(CPACK_PACKAGE_DESCRIPTION
    "libmedsettle settles insured patients' outpatient visits and inpatient stays at the
hospital counter: ODBC to the insurance database, the IC card through libcomm (an
emulator is included; a vendor's reader library replaces it), DES and row MACs
through libsealkit. The medsettle command creates the schema and runs a demo.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) reads the versions the binaries need; without it
# the same packages are named by hand. The package's own libraries are
# resolved inside it.
find_program(MEDSETTLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MEDSETTLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1, libodbc2, libstdc++6 (>= 11)")
endif()
# The drivers of the embedded default and of the server backend, and the
# driver manager's tools (isql, odbcinst) for setting up data sources.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unixodbc, libsqliteodbc, odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tdsodbc")
set(CPACK_STRIP_FILES ON)
# cpack packages what is built (./run package builds first); it must not
# rebuild the tree while the tests run against it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)

# Install rules, the CMake package, orvantide.pc, the man page, shell completion and the
# Debian package. Included at the end of the top-level CMakeLists; targets are found by name,
# so a layer that is not built simply contributes nothing.

if(NOT DEFINED CACHE{CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DOCDIR share/doc/orvantide CACHE PATH "Documentation (share/doc/orvantide)")
endif()
# Plain lib/ also under /usr: the CLI finds the module at ../lib/orvantide/ beside bin/, and a
# multiarch libdir would break that. Set CMAKE_INSTALL_LIBDIR to choose otherwise.
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvantide)
set(ORV_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/orvantide)
set(ORV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvantide)
set(ORV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvantide)

# RUNPATHs relative to each installed file, so the tree works wherever it is moved.
file(RELATIVE_PATH ORV_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
file(RELATIVE_PATH ORV_MODULE_TO_LIB /${ORV_INSTALL_MODULEDIR} /${CMAKE_INSTALL_LIBDIR})

# --- libraries with a versioned SONAME ---------------------------------------------------
set(ORV_EXPORTED)
foreach(lib platform raster)
  if(TARGET orv${lib})
    set_target_properties(orv${lib} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      EXPORT_NAME ${lib} INSTALL_RPATH "$ORIGIN")
    list(APPEND ORV_EXPORTED orv${lib})
    # The headers are C++20; consumers get the standard with the target.
    set_property(TARGET orv${lib} APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)
  endif()
endforeach()
install(TARGETS ${ORV_EXPORTED} EXPORT OrvantideTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT sdk
  INCLUDES DESTINATION ${ORV_INSTALL_INCLUDEDIR})

# --- the module and the CLI ---------------------------------------------------------------
if(TARGET OrvantideIndication)
  set_target_properties(OrvantideIndication PROPERTIES INSTALL_RPATH "$ORIGIN/${ORV_MODULE_TO_LIB}")
  install(TARGETS OrvantideIndication LIBRARY DESTINATION ${ORV_INSTALL_MODULEDIR} COMPONENT runtime)
endif()
if(TARGET orvantide)
  set_target_properties(orvantide PROPERTIES INSTALL_RPATH "$ORIGIN/${ORV_BIN_TO_LIB}")
  install(TARGETS orvantide RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

# --- headers: the host contract and what a host needs to draw and run it -----------------
install(FILES core/WizardHost.h core/SuperWizard.h DESTINATION ${ORV_INSTALL_INCLUDEDIR}/core COMPONENT sdk)
file(GLOB ORV_PLATFORM_HEADERS ${CMAKE_SOURCE_DIR}/platform/*.h)
list(FILTER ORV_PLATFORM_HEADERS EXCLUDE REGEX "/WndImpl\\.h$")  # internal to platform/
install(FILES ${ORV_PLATFORM_HEADERS} DESTINATION ${ORV_INSTALL_INCLUDEDIR}/platform COMPONENT sdk)
if(TARGET orvraster)
  install(FILES raster/RasterSurface.h DESTINATION ${ORV_INSTALL_INCLUDEDIR}/raster COMPONENT sdk)
endif()

# --- data: the palette the host has built in, and the face substitutions it makes ---------
set(ORV_PALETTE_FILE)
foreach(candidate host/data/default.palette host/app/data/default.palette)
  if(NOT ORV_PALETTE_FILE AND EXISTS ${CMAKE_SOURCE_DIR}/${candidate})
    set(ORV_PALETTE_FILE ${CMAKE_SOURCE_DIR}/${candidate})
  endif()
endforeach()
if(ORV_PALETTE_FILE)
  install(FILES ${ORV_PALETTE_FILE} DESTINATION ${ORV_INSTALL_DATADIR} COMPONENT runtime)
endif()
install(FILES cmake/fonts.conf DESTINATION ${ORV_INSTALL_DATADIR} COMPONENT runtime)
install(FILES docs/host.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT sdk)
install(FILES docs/settings.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY examples/minimal-host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT sdk)

# --- the CMake package and pkg-config -----------------------------------------------------
install(EXPORT OrvantideTargets NAMESPACE Orvantide:: DESTINATION ${ORV_INSTALL_CMAKEDIR} COMPONENT sdk)
configure_package_config_file(cmake/OrvantideConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/OrvantideConfig.cmake
  INSTALL_DESTINATION ${ORV_INSTALL_CMAKEDIR}
  PATH_VARS ORV_INSTALL_INCLUDEDIR ORV_INSTALL_MODULEDIR ORV_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/OrvantideConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/OrvantideConfig.cmake ${CMAKE_BINARY_DIR}/cmake/OrvantideConfigVersion.cmake
  DESTINATION ${ORV_INSTALL_CMAKEDIR} COMPONENT sdk)

# The .pc file finds its prefix from its own place (pcfiledir), so a moved tree still works.
file(RELATIVE_PATH ORV_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ORV_PC_TO_PREFIX "${ORV_PC_TO_PREFIX}")
configure_file(cmake/orvantide.pc.in ${CMAKE_BINARY_DIR}/cmake/orvantide.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/cmake/orvantide.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sdk)

# --- man page from the CLI's own help, and bash completion --------------------------------
find_program(ORV_HELP2MAN help2man)
if(TARGET orvantide AND ORV_HELP2MAN)
  set(ORV_MAN ${CMAKE_BINARY_DIR}/man/orvantide.1)
  add_custom_command(OUTPUT ${ORV_MAN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    # Sanitizer builds: a leak report at exit must not fail the help run.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${ORV_HELP2MAN} --no-info --no-discard-stderr --section 1
            --version-string ${PROJECT_VERSION}
            --name "reference host of the OrvantideIndication faceplate module"
            --include ${CMAKE_SOURCE_DIR}/docs/orvantide.h2m
            --output ${ORV_MAN} $<TARGET_FILE:orvantide>
    DEPENDS orvantide ${CMAKE_SOURCE_DIR}/docs/orvantide.h2m
    COMMENT "Man page orvantide.1 from orvantide --help" VERBATIM)
  add_custom_target(orvantide_man ALL DEPENDS ${ORV_MAN})
  install(FILES ${ORV_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
elseif(TARGET orvantide)
  message(STATUS "help2man not found: no man page (scripts/setup --build installs it)")
endif()
if(TARGET orvantide)
  install(FILES scripts/orvantide-completion.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME orvantide COMPONENT runtime)
endif()

# --- Debian package: orvantide_<version>_<arch>.deb ---------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvantide)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvantide maintainers <orvantide@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Indicator faceplate module for HMI hosts, with a reference host and SDK")
set(CPACK_PACKAGE_DESCRIPTION
  "The OrvantideIndication faceplate module, the orvantide reference host and command line, the\n platform and raster libraries, and the headers, CMake package and pkg-config file for host writers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The faces the raster surface looks for: a CJK Song stand-in and metric-compatible Latin faces.
set(ORV_DEB_FONTS "fonts-noto-cjk | fonts-arphic-uming, fonts-liberation")
# Depends from the ELF files themselves, so new libraries linked in later bring their packages.
find_program(ORV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ORV_DEB_FONTS}")
  # Our own libraries are found inside the package through their $ORIGIN RUNPATHs.
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libfreetype6, libfontconfig1, libpng16-16, libdeflate0, zlib1g, libmodbus5, libmosquitto1, libsqlite3-0, libsodium23, ${ORV_DEB_FONTS}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)

# Install rules, the CMake package, orvantide.pc, the manual pages and the bash completion.
# Included at the end of the top-level CMakeLists; targets are found by name, so a layer that is
# not built simply contributes nothing.

if(NOT DEFINED CACHE{CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DOCDIR share/doc/orvantide CACHE PATH "Documentation (share/doc/orvantide)")
endif()
# Plain lib/ by default; the Debian package sets the multiarch folder (the module's folder stays).
if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/orvantide)
# The module stays beside the CLI's lib/ (../lib/orvantide/ from bin/) even when the libraries go
# to a multiarch folder, where the CLI finds it without --module.
set(ORV_INSTALL_MODULEDIR lib/orvantide CACHE STRING "The faceplate module's folder (lib/orvantide)")
set(ORV_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/orvantide)
set(ORV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvantide)

# RUNPATHs relative to each installed file, so the tree works wherever it is moved.
file(RELATIVE_PATH ORV_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
string(REGEX REPLACE "/$" "" ORV_BIN_TO_LIB "${ORV_BIN_TO_LIB}")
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
# The README and docs/: the formats a user writes (profile, actions, users file, settings keys),
# the host writer's guide and the architecture, with their pictures; the example host.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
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

# --- manual pages and bash completion, made from the CLI's own definitions ------------------
if(TARGET orvantide_docs)
  set(ORV_MAN_DIR ${CMAKE_BINARY_DIR}/man)
  set(ORV_COMPLETION ${CMAKE_BINARY_DIR}/completion/orvantide)
  add_custom_command(OUTPUT ${ORV_MAN_DIR}/orvantide.1 ${ORV_COMPLETION}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ORV_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ORV_MAN_DIR} ${CMAKE_BINARY_DIR}/completion
    # Sanitizer builds: a leak report at exit must not fail the generator.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:orvantide_docs> man ${ORV_MAN_DIR} ${CMAKE_SOURCE_DIR}/docs/orvantide.h2m
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:orvantide_docs> completion ${ORV_COMPLETION}
    DEPENDS orvantide_docs ${CMAKE_SOURCE_DIR}/docs/orvantide.h2m
    COMMENT "Manual pages and bash completion from the CLI's definitions" VERBATIM)
  add_custom_target(orvantide_man ALL DEPENDS ${ORV_MAN_DIR}/orvantide.1 ${ORV_COMPLETION})
  install(DIRECTORY ${ORV_MAN_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime FILES_MATCHING PATTERN "*.1")
  install(FILES ${ORV_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT runtime)
endif()

# The Debian packages are made with debhelper from debian/ (scripts/package).

# The Debian package: `cpack -G DEB` in the build folder makes mv520tx_<version>_amd64.deb
# with the plugin in /usr/lib/clap, the mv520tx command in /usr/bin and the documents in
# /usr/share/doc/mv520tx; its dependencies come from the shared libraries the two
# programs use (dpkg-shlibdeps).
#
# The package's files form the component "deb", left out of a plain `cmake --install`,
# which installs the plugin for the current user only (~/.clap, component "user"). Every
# other component (files installed by other folders, e.g. factory presets) goes into the
# package too.
install(TARGETS mvplugin LIBRARY DESTINATION lib/clap COMPONENT deb EXCLUDE_FROM_ALL)
install(TARGETS mv520tx RUNTIME DESTINATION bin COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/editor.png
        ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION share/doc/mv520tx COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME mv520tx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR quorvane)
set(CPACK_PACKAGE_CONTACT "quorvane <support@quorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MV 520TX bass amp: CLAP plugin and command-line renderer")
set(CPACK_PACKAGE_DESCRIPTION
    "A CLAP audio-effect plugin that simulates a solid-state bass amplifier at the level of its
schematic (preamp with 4-band EQ, boost stage, bi-amp crossover, 300 W and 100 W power amps,
optional speaker), with an X11 editor, and the mv520tx command that renders sound files through it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
list(REMOVE_ITEM CPACK_COMPONENTS_ALL user)
include(CPack)

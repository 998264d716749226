# The logo and the two application fonts. The fonts are not kept in the
# repository: IBM Plex Sans comes from the npm package @ibm/plex-sans
# (installed by scripts/setup into fonts/node_modules) and Inconsolata from
# Debian's fonts-inconsolata; both are SIL Open Font License fonts and are
# placed into the resources at build time under the names the code uses.
target_sources(velquor_resources PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/branding.qrc")

set(VELQUOR_PLEX_WOFF
    "${CMAKE_CURRENT_SOURCE_DIR}/fonts/node_modules/@ibm/plex-sans/fonts/complete/woff/IBMPlexSans-Regular.woff"
    CACHE FILEPATH "IBM Plex Sans Regular (WOFF) from the npm package")
set(VELQUOR_INCONSOLATA_FONT "/usr/share/fonts/truetype/inconsolata/Inconsolata.otf"
    CACHE FILEPATH "Inconsolata from Debian's fonts-inconsolata")

set(font_dir "${CMAKE_CURRENT_BINARY_DIR}/fonts")
set(plex_out "${font_dir}/IBMPlexSans-Regular.ttf")
set(inconsolata_out "${font_dir}/Inconsolata-VariableFont.ttf")

if(EXISTS "${VELQUOR_PLEX_WOFF}" AND EXISTS "${VELQUOR_INCONSOLATA_FONT}")
    add_executable(velquor_woffdecode "${CMAKE_CURRENT_SOURCE_DIR}/fonts/woffdecode.cpp")
    target_link_libraries(velquor_woffdecode PRIVATE Qt5::Core)
    add_custom_command(OUTPUT "${plex_out}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${font_dir}"
        COMMAND velquor_woffdecode "${VELQUOR_PLEX_WOFF}" "${plex_out}"
        DEPENDS velquor_woffdecode "${VELQUOR_PLEX_WOFF}"
        COMMENT "Unpacking IBM Plex Sans into the resources" VERBATIM)
    add_custom_command(OUTPUT "${inconsolata_out}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${font_dir}"
        COMMAND "${CMAKE_COMMAND}" -E copy "${VELQUOR_INCONSOLATA_FONT}" "${inconsolata_out}"
        DEPENDS "${VELQUOR_INCONSOLATA_FONT}"
        COMMENT "Copying Inconsolata into the resources" VERBATIM)

    # The resource file names the build-tree fonts, so rcc runs after them.
    set(fonts_qrc "${font_dir}/velquor_fonts.qrc")
    file(MAKE_DIRECTORY "${font_dir}")
    file(WRITE "${fonts_qrc}.in"
        "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/fonts\">\n"
        "    <file alias=\"IBMPlexSans-Regular.ttf\">${plex_out}</file>\n"
        "    <file alias=\"Inconsolata-VariableFont.ttf\">${inconsolata_out}</file>\n"
        "</qresource>\n</RCC>\n")
    configure_file("${fonts_qrc}.in" "${fonts_qrc}" COPYONLY)
    set_source_files_properties("${fonts_qrc}" PROPERTIES SKIP_AUTORCC ON)
    qt5_add_resources(fonts_rcc "${fonts_qrc}")
    set_source_files_properties(${fonts_rcc} PROPERTIES OBJECT_DEPENDS "${plex_out};${inconsolata_out}")
    target_sources(velquor_resources PRIVATE "${fonts_qrc}" ${fonts_rcc})
else()
    message(WARNING "Application fonts not found (run scripts/setup): "
        "${VELQUOR_PLEX_WOFF}, ${VELQUOR_INCONSOLATA_FONT}")
endif()

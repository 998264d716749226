# Pictures of the user interface: every file below images/ is compiled into
# the resources under ":/images/<its path below images/>". A new picture only
# needs to be dropped into the folder.
file(GLOB_RECURSE image_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/images/*")
if(image_files)
    set(images_qrc "${CMAKE_CURRENT_BINARY_DIR}/velquor_images.qrc")
    set(content "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/images\">\n")
    foreach(file IN LISTS image_files)
        file(RELATIVE_PATH alias "${CMAKE_CURRENT_SOURCE_DIR}/images" "${file}")
        string(APPEND content "    <file alias=\"${alias}\">${file}</file>\n")
    endforeach()
    string(APPEND content "</qresource>\n</RCC>\n")
    file(WRITE "${images_qrc}.in" "${content}")
    configure_file("${images_qrc}.in" "${images_qrc}" COPYONLY)
    set_source_files_properties("${images_qrc}" PROPERTIES SKIP_AUTORCC ON)
    qt5_add_resources(images_rcc "${images_qrc}")
    set_source_files_properties(${images_rcc} PROPERTIES OBJECT_DEPENDS "${image_files}")
    target_sources(velquor_resources PRIVATE "${images_qrc}" ${images_rcc})
endif()

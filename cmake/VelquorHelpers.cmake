# One static library per source folder: every .cpp, .h and .ui of the folder
# (platform files included) goes into it. A folder without sources yet makes
# no target, so the tree builds while folders are still being filled.
function(velquor_add_library folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.ui"
        "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources)
        return()
    endif()
    set(target velquor_${folder})
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}")
    set(deps)
    foreach(dep IN LISTS ARG_DEPENDS)
        if(TARGET ${dep})
            list(APPEND deps ${dep})
        endif()
    endforeach()
    target_link_libraries(${target} PUBLIC ${deps})
endfunction()

# Every tst_*.cpp of a test folder is one test executable, registered with
# CTest and labelled with the folder. Libraries that do not exist yet are
# skipped. A tst_<name>.qrc beside the source is compiled into that test.
# RESOURCES names what each test of the folder holds while it runs, as
# ctest's resource groups ("webengine:1"): scripts/test gives ctest how many
# of each the machine offers, so heavy tests don't crowd each other out.
# Each test runs on an X server of its own (tests/support/own-display).
function(velquor_add_tests folder)
    cmake_parse_arguments(ARG "" "RESOURCES" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    set(libs)
    foreach(lib IN LISTS ARG_LIBS)
        if(TARGET ${lib})
            list(APPEND libs ${lib})
        endif()
    endforeach()
    foreach(source IN LISTS tests)
        get_filename_component(name "${source}" NAME_WE)
        set(extra)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${name}.qrc")
            list(APPEND extra "${CMAKE_CURRENT_SOURCE_DIR}/${name}.qrc")
        endif()
        set(target ${folder}_${name})
        add_executable(${target} "${source}" ${extra})
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name}
            RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/${folder}")
        target_link_libraries(${target} PRIVATE velquor_test_support ${libs} Qt5::Test)
        add_test(NAME ${folder}/${name}
            COMMAND "${PROJECT_SOURCE_DIR}/tests/support/own-display" $<TARGET_FILE:${target}>
            WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests/${folder}")
        set_tests_properties(${folder}/${name} PROPERTIES LABELS ${folder} TIMEOUT 300)
        if(ARG_RESOURCES)
            set_tests_properties(${folder}/${name} PROPERTIES RESOURCE_GROUPS "${ARG_RESOURCES}")
        endif()
        # Chromium inside Qt WebEngine allocates from a module it unloads
        # before the leak check, so its leaks carry no name a suppression
        # could match: the tests with web pages run without the leak check
        # (the address and undefined-behaviour checks stay on).
        if(VELQUOR_SANITIZE AND ARG_RESOURCES MATCHES "webengine")
            set_tests_properties(${folder}/${name} PROPERTIES
                ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
        endif()
    endforeach()
endfunction()

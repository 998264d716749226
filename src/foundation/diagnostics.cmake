# The crash-report DSN (a build option) and the build's revision text, given
# only to the files that report them.
set(revision_branch "unknown")
set(revision_count "0")
set(revision_hash "0000000")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --abbrev-ref HEAD
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE branch_result ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE count_result ERROR_QUIET)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE hash_result ERROR_QUIET)
    if(branch_result EQUAL 0 AND branch)
        set(revision_branch "${branch}")
    endif()
    if(count_result EQUAL 0 AND count)
        set(revision_count "${count}")
    endif()
    if(hash_result EQUAL 0 AND hash)
        set(revision_hash "${hash}")
    endif()
endif()
string(TIMESTAMP revision_date "%Y%m%d")
string(REGEX REPLACE "[^A-Za-z0-9._/+]" "_" revision_branch "${revision_branch}")
set(VELQUOR_REVISION "${revision_branch}-${revision_date}-${revision_count}-${revision_hash}")

set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/buildrevision.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "VELQUOR_REVISION=\"${VELQUOR_REVISION}\"")
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/crashreporting.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "VELQUOR_CRASH_REPORT_DSN=\"${VELQUOR_CRASH_REPORT_DSN}\"")

# The sanitizers' run-time options for the tests of a sanitizer build
# (scripts/test --sanitize sources this; source it before running ctest in
# such a build folder by hand).
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# The program's own fatal-signal handlers and the threads' signal stacks are
# under test: AddressSanitizer leaves those signals and stacks to them (a
# crash still ends the test).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0:use_sigaltstack=0:handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp"

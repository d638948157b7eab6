#include "disk_failure.h"

#include <cstdlib>
#include <exception>

#include "fatal_line.h"
#include "stored.h"
#include "unfinished_file.h"

namespace {

const char* program_name = "";

// An exception no frame caught: a stored number's failure, or anything
// else, which keeps its usual end.
[[noreturn]] void end_on_failure() {
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const mul::StoreError& error) {
            print_fatal_line("%s: %s\n", program_name, error.what());
            remove_unfinished_file();
            print_resume_line();
            std::_Exit(1);
        } catch (...) {
        }
    }
    std::abort();
}

}  // namespace

void exit_when_disk_fails(const char* program) {
    program_name = program;
    std::set_terminate(end_on_failure);
}

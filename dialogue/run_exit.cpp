#include "dialogue/run_exit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/key_wait.h"

void end_run(int status)
{
    flush_console();
    std::exit(status);
}

void end_run_after_key()
{
    print("\n Press any key to exit \n");
    wait_for_key();
    end_run(1);
}

void end_run_on_file_failure(const char* what, const char* name)
{
    print(" Failed to %s file: %s \n", what, name);
    end_run(1);
}

void end_run_overwriting_input(const std::string& output)
{
    print("\n Error:  output file %s is the input file \n", output.c_str());
    end_run(1);
}

void end_run_if_file_error(const FileError& error)
{
    switch (error.kind) {
    case FileError::none:
        return;
    case FileError::is_input:
        end_run_overwriting_input(error.name);
    case FileError::create_failed:
        end_run_on_file_failure("create", error.name.c_str());
    case FileError::write_failed:
        end_run_on_file_failure("write", error.name.c_str());
    }
}

int finish_run(int status)
{
    if (flush_console() || status != 0) return status;
    std::fprintf(stderr, "tarvelin: console output could not be written: %s\n",
                 std::strerror(console_write_error()));
    return 1;
}

/* morvane-convert FROM TO: copies standard input to standard output,
 * converted from the encoding FROM to the encoding TO, like a tiny iconv.
 * Malformed input and characters TO cannot hold become substitutes; they
 * are counted on standard error and make the exit status 1.
 *
 * Build it with
 *   cc morvane-convert.c $(pkg-config --cflags --libs morvane) -o morvane-convert
 * It uses the tables installed with the library. */
#include <morvane/morvane.h>

#include <stdio.h>

static int write_out(void* user, const char* data, size_t length) {
    return fwrite(data, 1, length, (FILE*)user) == length ? 0 : 1;
}

static int fail(const char* what, const char* why) {
    fprintf(stderr, "morvane-convert: %s: %s\n", what, why);
    return 1;
}

int main(int argc, char** argv) {
    morvane_engine* engine = NULL;
    morvane_converter* converter = NULL;
    morvane_faults faults;
    char buffer[65536];
    size_t got;
    int status;
    int exit_status = 0;

    if (argc != 3) {
        fprintf(stderr, "usage: morvane-convert FROM TO < input > output\n");
        return 2;
    }
    if (morvane_engine_open(NULL, &engine) != MORVANE_OK) {
        exit_status = fail("tables", morvane_engine_error(engine));
        morvane_engine_close(engine);
        return exit_status;
    }
    if (morvane_open_encodings(engine, argv[1], argv[2], NULL, &converter) != MORVANE_OK) {
        exit_status = fail(argv[1], morvane_converter_error(converter));
        morvane_converter_close(converter);
        morvane_engine_close(engine);
        return exit_status;
    }
    /* The converter keeps the tables it needs. */
    morvane_engine_close(engine);

    status = MORVANE_OK;
    while (status == MORVANE_OK && (got = fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        status = morvane_feed(converter, buffer, got, write_out, stdout);
    }
    if (status == MORVANE_OK && ferror(stdin)) {
        exit_status = fail("standard input", "cannot be read");
    } else if (status == MORVANE_OK) {
        status = morvane_finish(converter, write_out, stdout);
    }
    if (status != MORVANE_OK) {
        exit_status = fail("conversion", morvane_converter_error(converter));
    } else if (fflush(stdout) != 0) {
        exit_status = fail("standard output", "cannot be written");
    }
    morvane_converter_faults(converter, &faults);
    if (faults.malformed > 0 || faults.unmappable > 0) {
        fprintf(stderr, "morvane-convert: %llu malformed, %llu unmappable\n", faults.malformed,
                faults.unmappable);
        exit_status = 1;
    }
    morvane_converter_close(converter);
    return exit_status;
}
